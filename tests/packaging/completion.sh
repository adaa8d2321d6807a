#!/usr/bin/env bash
# The bash completion of parvex-cli completes its commands, options, size
# units and files, through bash-completion as an interactive shell loads it.
# Usage: completion.sh COMPLETION_SCRIPT PROGRAM
set -uo pipefail
script=$1
program=$2
options_of=$(cd "$(dirname "$0")" && pwd)/help-options.sh
source /usr/share/bash-completion/bash_completion || exit 1
source "$script" || exit 1
complete -p parvex-cli | grep -q -- '-F _comp_parvex_cli' || { echo "parvex-cli has no completion"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir folder && touch film.mkv film.mkv.00001 other

failed=0
# Completes the line given as bash splits it into words (the last is the word
# under the cursor; "=" is a word of its own) and compares the sorted
# candidates.
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_LINE=${COMP_LINE// = /=}
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _comp_parvex_cli parvex-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
  if [ "$got" != "$want" ]; then
    echo "'$COMP_LINE': got '$got', want '$want'"
    failed=1
  fi
}

expect "split" parvex-cli sp
expect "join md5 repair split verify" parvex-cli ""
expect "--parts" parvex-cli split film.mkv --pa
expect "--help --no-check --quiet --to --version" parvex-cli join film.mkv.00001 --
expect "--help" parvex-cli md5 --h
expect "--check --help --quiet --version -c -h -q" parvex-cli md5 film.mkv.md5 -
expect "--no-checksums" parvex-cli split film.mkv --no
expect "--help --name --no-checksums --parts --quiet --recovery --size --slice-size --to --version -h -p -q -r -s -t" parvex-cli split -
expect "10G 10GB 10GiB" parvex-cli split film.mkv --size 10G
expect "7G 7GB 7GiB 7K 7KB 7KiB 7M 7MB 7MiB" parvex-cli split -s 7
expect "" parvex-cli split -p ""
expect "film.mkv film.mkv.00001" parvex-cli split fi
expect "1M 1MB 1MiB" parvex-cli --size = 1M
expect "md5" parvex-cli --quiet m
expect "folder" parvex-cli split film.mkv --to f
expect "film.mkv film.mkv.00001 folder" parvex-cli join film.mkv.00001 --to f

# For each command, and for none, the options offered are those that the
# command's help lists, no more and no fewer.
for command in "" split join md5 verify repair; do
  want=$(bash "$options_of" "$program" $command)
  [ -n "$want" ] || { echo "no options in the help of '$command'"; failed=1; }
  expect "$want" parvex-cli $command -
done
exit $failed
