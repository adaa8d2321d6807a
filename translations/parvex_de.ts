<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>MainWindow</name>
    <message>
        <source>An unexpected failure occurred.</source>
        <translation>Ein unerwarteter Fehler ist aufgetreten.</translation>
    </message>
    <message>
        <source>File is not exist. Please check again the filename</source>
        <translation>Die Datei existiert nicht. Bitte prüfen Sie den Dateinamen.</translation>
    </message>
    <message>
        <source>The file is in use and cannot be accessed.</source>
        <translation>Die Datei wird verwendet und ist nicht zugänglich.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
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
        <translation>Freies Programm zum Teilen und Zusammenfügen großer Dateien, </translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Open the maker&apos;s web page</source>
        <translation>Die Webseite des Herstellers öffnen</translation>
    </message>
    <message>
        <source>files bigger than 10 GB in file size, and it has a built-in fast MD5 hash tool.</source>
        <translation>auch über 10 GB, mit eingebauter schneller MD5-Prüfsumme.</translation>
    </message>
    <message>
        <source>You can directly split/merge/hash your files directly from Windows Explorer,</source>
        <translation>Teilen, zusammenfügen, prüfen: direkt aus dem Dateimanager,</translation>
    </message>
    <message>
        <source>just drag it from Windows Explorer and drop it on the main window.</source>
        <translation>ziehen Sie die Datei einfach auf das Hauptfenster.</translation>
    </message>
</context>
<context>
    <name>ui::HashTab</name>
    <message>
        <source>MD5 Hash</source>
        <translation>MD5-Prüfsumme</translation>
    </message>
    <message>
        <source>First File to Hash:</source>
        <translation>Erste Datei für die Prüfsumme:</translation>
    </message>
    <message>
        <source>MD5 Hash:</source>
        <translation>MD5-Prüfsumme:</translation>
    </message>
    <message>
        <source>Second File to Hash:</source>
        <translation>Zweite Datei für die Prüfsumme:</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopie</translation>
    </message>
    <message>
        <source>The digests differ.</source>
        <translation>Die Prüfsummen unterscheiden sich.</translation>
    </message>
    <message>
        <source>First file to hash</source>
        <translation>Erste Datei für die Prüfsumme</translation>
    </message>
    <message>
        <source>Choose the first file to hash</source>
        <translation>Erste Datei für die Prüfsumme wählen</translation>
    </message>
    <message>
        <source>First digest</source>
        <translation>Erste Prüfsumme</translation>
    </message>
    <message>
        <source>Copy the first digest</source>
        <translation>Erste Prüfsumme kopieren</translation>
    </message>
    <message>
        <source>Second file to hash</source>
        <translation>Zweite Datei für die Prüfsumme</translation>
    </message>
    <message>
        <source>Choose the second file to hash</source>
        <translation>Zweite Datei für die Prüfsumme wählen</translation>
    </message>
    <message>
        <source>Second digest</source>
        <translation>Zweite Prüfsumme</translation>
    </message>
    <message>
        <source>Copy the second digest</source>
        <translation>Zweite Prüfsumme kopieren</translation>
    </message>
    <message>
        <source>Hash has been copied to clipboard</source>
        <translation>Die Prüfsumme wurde in die Zwischenablage kopiert</translation>
    </message>
    <message>
        <source>The digests match.</source>
        <translation>Die Prüfsummen stimmen überein.</translation>
    </message>
    <message>
        <source>Calculating hash..</source>
        <translation>Prüfsumme wird berechnet..</translation>
    </message>
</context>
<context>
    <name>ui::JoinTab</name>
    <message>
        <source>All files (*);;First volumes (*.00001 *.00 *.01 *.000 *.001 *.0000 *.0001 *.00000 *.000000 *.000001 *aa)</source>
        <translation>Alle Dateien (*);;Erste Teildateien (*.00001 *.00 *.01 *.000 *.001 *.0000 *.0001 *.00000 *.000000 *.000001 *aa)</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>File to Join:</source>
        <translation>Zusammenzufügende Datei:</translation>
    </message>
    <message>
        <source>Destination File:</source>
        <translation>Zieldatei:</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Prüfen</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Reparieren</translation>
    </message>
    <message>
        <source>First volume to join</source>
        <translation>Erste Teildatei zum Zusammenfügen</translation>
    </message>
    <message>
        <source>Choose the first volume to join</source>
        <translation>Erste Teildatei zum Zusammenfügen wählen</translation>
    </message>
    <message>
        <source>Joined file</source>
        <translation>Zusammengefügte Datei</translation>
    </message>
    <message>
        <source>Choose the joined file</source>
        <translation>Zusammengefügte Datei wählen</translation>
    </message>
    <message>
        <source>Join progress</source>
        <translation>Fortschritt des Zusammenfügens</translation>
    </message>
    <message>
        <source>Check the set</source>
        <translation>Den Satz prüfen</translation>
    </message>
    <message>
        <source>Repair the set on disk</source>
        <translation>Den Satz auf dem Datenträger reparieren</translation>
    </message>
    <message>
        <source>Answer of the check</source>
        <translation>Ergebnis der Prüfung</translation>
    </message>
    <message>
        <source>Please give the destination file: the file that the volumes are joined into.</source>
        <translation>Bitte geben Sie die Zieldatei an: die Datei, zu der die Teildateien zusammengefügt werden.</translation>
    </message>
    <message>
        <source>Cool! File has been joined.</source>
        <translation>Prima! Die Datei wurde zusammengefügt.</translation>
    </message>
</context>
<context>
    <name>ui::SplitTab</name>
    <message>
        <source>Split</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <source>File to Split:</source>
        <translation>Zu teilende Datei:</translation>
    </message>
    <message>
        <source>Destination Folder:</source>
        <translation>Zielordner:</translation>
    </message>
    <message>
        <source>Preference</source>
        <translation>Teilung</translation>
    </message>
    <message>
        <source>Recovery data for lost volumes:</source>
        <translation>Wiederherstellbare verlorene Teile:</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>Split Volume</source>
        <translation>Nach Größe</translation>
    </message>
    <message>
        <source>Split Equal Parts</source>
        <translation>Gleiche Teile</translation>
    </message>
    <message>
        <source>File to split</source>
        <translation>Zu teilende Datei</translation>
    </message>
    <message>
        <source>Choose the file to split</source>
        <translation>Zu teilende Datei wählen</translation>
    </message>
    <message>
        <source>Destination folder for the volumes</source>
        <translation>Zielordner für die Teildateien</translation>
    </message>
    <message>
        <source>Choose the destination folder</source>
        <translation>Zielordner wählen</translation>
    </message>
    <message>
        <source>Volume size</source>
        <translation>Teilgröße</translation>
    </message>
    <message>
        <source>Volume size unit</source>
        <translation>Einheit der Teilgröße</translation>
    </message>
    <message>
        <source>Number of equal parts</source>
        <translation>Anzahl gleicher Teile</translation>
    </message>
    <message>
        <source>Lost volumes that the recovery files rebuild</source>
        <translation>Verlorene Teildateien, die die Wiederherstellungsdateien wiederherstellen</translation>
    </message>
    <message>
        <source>Split progress</source>
        <translation>Fortschritt des Teilens</translation>
    </message>
    <message>
        <source>MB = 1,048,576 bytes</source>
        <translation>MB = 1.048.576 Bytes</translation>
    </message>
    <message>
        <source>KB = 1,024 bytes</source>
        <translation>KB = 1.024 Bytes</translation>
    </message>
    <message>
        <source>GB = 1,073,741,824 bytes</source>
        <translation>GB = 1.073.741.824 Bytes</translation>
    </message>
    <message>
        <source>Cool! File has been splitted.</source>
        <translation>Prima! Die Datei wurde geteilt.</translation>
    </message>
</context>
</TS>
