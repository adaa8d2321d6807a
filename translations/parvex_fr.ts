<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>MainWindow</name>
    <message>
        <source>An unexpected failure occurred.</source>
        <translation>Une erreur inattendue s&apos;est produite.</translation>
    </message>
    <message>
        <source>File is not exist. Please check again the filename</source>
        <translation>Le fichier n&apos;existe pas. Veuillez vérifier le nom du fichier.</translation>
    </message>
    <message>
        <source>The file is in use and cannot be accessed.</source>
        <translation>Le fichier est utilisé et n&apos;est pas accessible.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
</context>
<context>
    <name>ui::AboutTab</name>
    <message>
        <source>Free file splitting software for Windows that can help you split and join large </source>
        <translation>Logiciel libre pour découper et assembler de grands fichiers, </translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Open the maker&apos;s web page</source>
        <translation>Ouvrir la page web de l&apos;auteur</translation>
    </message>
    <message>
        <source>files bigger than 10 GB in file size, and it has a built-in fast MD5 hash tool.</source>
        <translation>même de plus de 10 Go, avec un calcul d&apos;empreinte MD5 rapide intégré.</translation>
    </message>
    <message>
        <source>You can directly split/merge/hash your files directly from Windows Explorer,</source>
        <translation>Découpez, assemblez, hachez depuis le gestionnaire de fichiers&#xa0;:</translation>
    </message>
    <message>
        <source>just drag it from Windows Explorer and drop it on the main window.</source>
        <translation>faites simplement glisser un fichier sur la fenêtre principale.</translation>
    </message>
</context>
<context>
    <name>ui::HashTab</name>
    <message>
        <source>MD5 Hash</source>
        <translation>Empreinte MD5</translation>
    </message>
    <message>
        <source>First File to Hash:</source>
        <translation>Premier fichier à hacher&#xa0;:</translation>
    </message>
    <message>
        <source>MD5 Hash:</source>
        <translation>Empreinte MD5&#xa0;:</translation>
    </message>
    <message>
        <source>Second File to Hash:</source>
        <translation>Second fichier à hacher&#xa0;:</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copie</translation>
    </message>
    <message>
        <source>The digests differ.</source>
        <translation>Les empreintes diffèrent.</translation>
    </message>
    <message>
        <source>First file to hash</source>
        <translation>Premier fichier à hacher</translation>
    </message>
    <message>
        <source>Choose the first file to hash</source>
        <translation>Choisir le premier fichier à hacher</translation>
    </message>
    <message>
        <source>First digest</source>
        <translation>Première empreinte</translation>
    </message>
    <message>
        <source>Copy the first digest</source>
        <translation>Copier la première empreinte</translation>
    </message>
    <message>
        <source>Second file to hash</source>
        <translation>Second fichier à hacher</translation>
    </message>
    <message>
        <source>Choose the second file to hash</source>
        <translation>Choisir le second fichier à hacher</translation>
    </message>
    <message>
        <source>Second digest</source>
        <translation>Seconde empreinte</translation>
    </message>
    <message>
        <source>Copy the second digest</source>
        <translation>Copier la seconde empreinte</translation>
    </message>
    <message>
        <source>Hash has been copied to clipboard</source>
        <translation>L&apos;empreinte a été copiée dans le presse-papiers</translation>
    </message>
    <message>
        <source>The digests match.</source>
        <translation>Les empreintes concordent.</translation>
    </message>
    <message>
        <source>Calculating hash..</source>
        <translation>Calcul de l&apos;empreinte..</translation>
    </message>
</context>
<context>
    <name>ui::JoinTab</name>
    <message>
        <source>All files (*);;First volumes (*.00001 *.00 *.01 *.000 *.001 *.0000 *.0001 *.00000 *.000000 *.000001 *aa)</source>
        <translation>Tous les fichiers (*);;Premiers volumes (*.00001 *.00 *.01 *.000 *.001 *.0000 *.0001 *.00000 *.000000 *.000001 *aa)</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Assembler</translation>
    </message>
    <message>
        <source>File to Join:</source>
        <translation>Fichier à assembler&#xa0;:</translation>
    </message>
    <message>
        <source>Destination File:</source>
        <translation>Fichier de destination&#xa0;:</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Vérifier</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Réparer</translation>
    </message>
    <message>
        <source>First volume to join</source>
        <translation>Premier volume à assembler</translation>
    </message>
    <message>
        <source>Choose the first volume to join</source>
        <translation>Choisir le premier volume à assembler</translation>
    </message>
    <message>
        <source>Joined file</source>
        <translation>Fichier assemblé</translation>
    </message>
    <message>
        <source>Choose the joined file</source>
        <translation>Choisir le fichier assemblé</translation>
    </message>
    <message>
        <source>Join progress</source>
        <translation>Progression de l&apos;assemblage</translation>
    </message>
    <message>
        <source>Check the set</source>
        <translation>Vérifier le jeu</translation>
    </message>
    <message>
        <source>Repair the set on disk</source>
        <translation>Réparer le jeu sur le disque</translation>
    </message>
    <message>
        <source>Answer of the check</source>
        <translation>Résultat de la vérification</translation>
    </message>
    <message>
        <source>Please give the destination file: the file that the volumes are joined into.</source>
        <translation>Veuillez indiquer le fichier de destination&#xa0;: le fichier dans lequel les volumes sont assemblés.</translation>
    </message>
    <message>
        <source>Cool! File has been joined.</source>
        <translation>Parfait&#xa0;! Le fichier a été assemblé.</translation>
    </message>
</context>
<context>
    <name>ui::SplitTab</name>
    <message>
        <source>Split</source>
        <translation>Découper</translation>
    </message>
    <message>
        <source>File to Split:</source>
        <translation>Fichier à découper&#xa0;:</translation>
    </message>
    <message>
        <source>Destination Folder:</source>
        <translation>Dossier de destination&#xa0;:</translation>
    </message>
    <message>
        <source>Preference</source>
        <translation>Découpage</translation>
    </message>
    <message>
        <source>Recovery data for lost volumes:</source>
        <translation>Volumes perdus récupérables&#xa0;:</translation>
    </message>
    <message>
        <source>none</source>
        <translation>aucun</translation>
    </message>
    <message>
        <source>Split Volume</source>
        <translation>Par taille</translation>
    </message>
    <message>
        <source>Split Equal Parts</source>
        <translation>Parts égales</translation>
    </message>
    <message>
        <source>File to split</source>
        <translation>Fichier à découper</translation>
    </message>
    <message>
        <source>Choose the file to split</source>
        <translation>Choisir le fichier à découper</translation>
    </message>
    <message>
        <source>Destination folder for the volumes</source>
        <translation>Dossier de destination des volumes</translation>
    </message>
    <message>
        <source>Choose the destination folder</source>
        <translation>Choisir le dossier de destination</translation>
    </message>
    <message>
        <source>Volume size</source>
        <translation>Taille des volumes</translation>
    </message>
    <message>
        <source>Volume size unit</source>
        <translation>Unité de la taille des volumes</translation>
    </message>
    <message>
        <source>Number of equal parts</source>
        <translation>Nombre de parties égales</translation>
    </message>
    <message>
        <source>Lost volumes that the recovery files rebuild</source>
        <translation>Volumes perdus que les fichiers de récupération reconstruisent</translation>
    </message>
    <message>
        <source>Split progress</source>
        <translation>Progression du découpage</translation>
    </message>
    <message>
        <source>MB = 1,048,576 bytes</source>
        <translation>MB = 1&#x202f;048&#x202f;576 octets</translation>
    </message>
    <message>
        <source>KB = 1,024 bytes</source>
        <translation>KB = 1&#x202f;024 octets</translation>
    </message>
    <message>
        <source>GB = 1,073,741,824 bytes</source>
        <translation>GB = 1&#x202f;073&#x202f;741&#x202f;824 octets</translation>
    </message>
    <message>
        <source>Cool! File has been splitted.</source>
        <translation>Parfait&#xa0;! Le fichier a été découpé.</translation>
    </message>
</context>
</TS>
