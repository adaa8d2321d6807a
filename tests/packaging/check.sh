#!/usr/bin/env bash
# Checks the Debian packages that cpack made, with the tools that Debian
# checks packages with. Usage: check.sh CHECK PACKAGES_FOLDER SOURCE_FOLDER
set -euo pipefail
check=$1
packages=$2
source=$3
cli=$(ls "$packages"/parvex-cli_*.deb)
window=$(ls "$packages"/parvex_*.deb 2>/dev/null || true)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing; ./scripts/parvex.sh test installs it"; exit 1; }
  done
}

# Unpacks packages into one tree, as installing them would lay them out.
unpack() {
  for deb in "$@"; do dpkg-deb -x "$deb" "$scratch/root"; done
  echo "$scratch/root"
}

# The files of a package (not its folders), one a line, sorted.
files_of() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort
}

# Fails with the difference when the text differs from what is expected.
same() {
  diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || { echo "$1 differ" >&2; exit 1; }
}

case $check in
lintian)
  need lintian
  # Errors and warnings fail; informational tags are shown.
  lintian --fail-on error,warning --display-info "$cli" $window
  ;;

contents)
  same "parvex-cli's files" "$(files_of "$cli")" "usr/bin/parvex-cli
usr/share/bash-completion/completions/parvex-cli
usr/share/doc/parvex-cli/changelog.gz
usr/share/doc/parvex-cli/copyright
usr/share/fish/vendor_completions.d/parvex-cli.fish
usr/share/locale/de/LC_MESSAGES/parvex.mo
usr/share/locale/fr/LC_MESSAGES/parvex.mo
usr/share/man/man1/parvex-cli.1.gz
usr/share/zsh/vendor-completions/_parvex-cli"
  depends=$(dpkg-deb -f "$cli" Depends)
  if grep -qi qt <<<"$depends"; then echo "parvex-cli depends on Qt: $depends" >&2; exit 1; fi
  grep -q libstdc++6 <<<"$depends" || { echo "no computed dependencies: $depends" >&2; exit 1; }
  same "parvex-cli's version" "$(dpkg-deb -f "$cli" Version)" 1.0.0.0
  if [ -n "$window" ]; then
    same "parvex's files" "$(files_of "$window")" "usr/bin/parvex
usr/share/applications/parvex.desktop
usr/share/doc/parvex/changelog.gz
usr/share/doc/parvex/copyright
usr/share/icons/hicolor/scalable/apps/parvex.svg
usr/share/man/man1/parvex.1.gz
usr/share/metainfo/org.example.parvex.metainfo.xml
usr/share/mime/packages/parvex.xml
usr/share/parvex/locale/de/LC_MESSAGES/parvex.mo
usr/share/parvex/locale/fr/LC_MESSAGES/parvex.mo
usr/share/parvex/translations/parvex_de.qm
usr/share/parvex/translations/parvex_fr.qm"
    depends=$(dpkg-deb -f "$window" Depends)
    for needed in libqt6widgets6 qt6-qpa-plugins; do
      grep -q "$needed" <<<"$depends" || { echo "parvex does not depend on $needed: $depends" >&2; exit 1; }
    done
  fi
  ;;

cli)
  # The program from its package splits and joins a file.
  root=$(unpack "$cli")
  program=$root/usr/bin/parvex-cli
  same "version" "$("$program" --version)" "parvex-cli 1.0.0.0"
  cd "$scratch"
  head -c 300000 /dev/urandom >file
  cp file original
  "$program" split file -s 100KiB -q
  same "volumes" "$(ls file.*)" "file.00001
file.00002
file.00003
file.volumes.md5"
  md5sum --quiet -c file.volumes.md5
  rm file
  "$program" join file.00001 -q
  cmp file original
  ;;

man)
  need man
  root=$(unpack "$cli" $window)
  for page in "$root"/usr/share/man/man1/*.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
    # What the man page's NAME says is what whatis shows.
    LC_ALL=C.UTF-8 lexgrog "$page" | grep -q ' - ' || { echo "$page: no NAME line" >&2; exit 1; }
  done
  # parvex-cli(1) names every option that the program's help lists.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$root/usr/share/man/man1/parvex-cli.1.gz" 2>/dev/null)
  for option in $(bash "$source/help-options.sh" "$root/usr/bin/parvex-cli"); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" || { echo "parvex-cli(1) does not name $option" >&2; exit 1; }
  done
  ;;

desktop)
  need desktop-file-validate appstreamcli update-mime-database
  root=$(unpack "$window")
  entry=$root/usr/share/applications/parvex.desktop
  out=$(desktop-file-validate "$entry")
  [ -z "$out" ] || { echo "$out" >&2; exit 1; }
  # The metadata, and that it names a desktop entry and icon that the tree holds.
  appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml
  appstreamcli validate-tree --no-net "$root"
  # The type of first volumes, as the desktop's database builds it, is the
  # one the entry opens.
  mkdir -p "$scratch/mime/packages"
  cp "$root"/usr/share/mime/packages/parvex.xml "$scratch/mime/packages/"
  update-mime-database "$scratch/mime" >/dev/null
  type=$(grep -o 'MimeType=[^;]*' "$entry" | cut -d= -f2)
  # Parvex's own first volumes and those that 7-Zip and Windows splitters cut.
  for glob in '*.00001' '*.001'; do
    grep -qxF "50:$type:$glob" "$scratch/mime/globs2" || { echo "no glob $glob for $type" >&2; exit 1; }
  done
  ;;

completion)
  need bash
  root=$(unpack "$cli")
  bash "$source/completion.sh" "$root/usr/share/bash-completion/completions/parvex-cli" "$root/usr/bin/parvex-cli"
  ;;

completion-zsh)
  need zsh
  root=$(unpack "$cli")
  zsh -f "$source/completion.zsh" "$root/usr/share/zsh/vendor-completions" "$root/usr/bin/parvex-cli"
  ;;

completion-fish)
  need fish
  root=$(unpack "$cli")
  # fish loads a command's completion only for a command that it finds.
  PATH=$root/usr/bin:$PATH fish --no-config "$source/completion.fish" "$root/usr/share/fish/vendor_completions.d"
  ;;

*)
  echo "unknown check $check" >&2
  exit 2
  ;;
esac
