#!/usr/bin/env zsh
# The zsh completion of parvex-cli completes its commands, options, size
# units and files, in an interactive zsh with compinit, driven through a
# pseudo-terminal as a user's Tab drives it.
# Usage: completion.zsh COMPLETION_FUNCTION_FOLDER PROGRAM
emulate -L zsh
zmodload zsh/zpty zsh/datetime || exit 1
completions=${1:A}
program=${2:A}
options_of=${0:A:h}/help-options.sh

scratch=$(mktemp -d)
trap 'zpty -d shell 2>/dev/null; rm -rf $scratch' EXIT
cd $scratch && mkdir folder && touch film.mkv film.mkv.00001 other

# The shell under test: no start-up files, completion from the package's
# folder. Tab's matches go to a file, one a line, then "done".
cat >$scratch/setup.zsh <<'SETUP'
PS1= PROMPT= RPROMPT=
unsetopt auto_list list_beep beep
fpath=($completions $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  # Calls that only fetch matches for the completion's own use are passed on.
  if [[ ${@[1,(i)(-|--)]} == *-[OAD]\ * ]]; then builtin compadd "$@"; return; fi
  local -a got
  builtin compadd -A got "$@"
  (( $#got )) && print -rl -- $got >>$matches
  builtin compadd "$@"
}
complete-and-record() { zle complete-word; print done >>$matches }
zle -N complete-and-record
bindkey '^I' complete-and-record
bindkey '^U' kill-whole-line
: >$ready
SETUP
zpty shell zsh -f -i
zpty -w shell "completions=${(q)completions} matches=${(q)scratch}/matches ready=${(q)scratch}/ready; source ${(q)scratch}/setup.zsh"
for ((tries = 0; tries < 100; tries++)); do
  [[ -e $scratch/ready ]] && break
  zpty -rt shell chunk; sleep 0.1
done
[[ -e $scratch/ready ]] || { print "the shell did not start"; exit 1; }

failed=0
# Types the line and Tab, and compares the sorted matches offered.
expect() {
  local want=$1 line=$2 chunk
  rm -f $scratch/matches
  zpty -w -n shell "$line"$'\t'
  local start=$EPOCHREALTIME
  until [[ -e $scratch/matches && $(tail -n 1 $scratch/matches) == done ]]; do
    zpty -rt shell chunk
    (( EPOCHREALTIME - start < 10 )) || { print "'$line': no completion ran"; failed=1; return; }
    sleep 0.05
  done
  zpty -w -n shell $'\C-u'
  while zpty -rt shell chunk; do :; done
  local -a got=(${(f)"$(grep -vx done $scratch/matches)"})
  got=(${(ou)got})
  if [[ ${(j: :)got} != $want ]]; then
    print "'$line': got '${(j: :)got}', want '$want'"
    failed=1
  fi
}

expect "split" "parvex-cli sp"
expect "join md5 repair split verify" "parvex-cli "
expect "--parts" "parvex-cli split film.mkv --pa"
expect "--help --no-check --quiet --to --version" "parvex-cli join film.mkv.00001 --"
expect "--help" "parvex-cli md5 --h"
expect "--check --help --quiet --version -c -h -q" "parvex-cli md5 film.mkv.md5 -"
expect "--no-checksums" "parvex-cli split film.mkv --no"
expect "--help --name --no-checksums --parts --quiet --recovery --size --slice-size --to --version -h -p -q -r -s -t" "parvex-cli split -"
expect "10G 10GB 10GiB" "parvex-cli split film.mkv --size 10G"
expect "7G 7GB 7GiB 7K 7KB 7KiB 7M 7MB 7MiB" "parvex-cli split -s 7"
expect "1M 1MB 1MiB" "parvex-cli --size=1M"
expect "md5" "parvex-cli --quiet m"
expect "film.mkv film.mkv.00001" "parvex-cli split fi"
expect "folder" "parvex-cli split film.mkv --to f"
expect "film.mkv film.mkv.00001 folder" "parvex-cli join film.mkv.00001 --to f"

# For each command, and for none, the options offered are those that the
# command's help lists, no more and no fewer.
for command in "" split join md5 verify repair; do
  want=$(bash $options_of $program $command)
  [[ -n $want ]] || { print "no options in the help of '$command'"; failed=1; }
  expect "$want" "parvex-cli ${command:+$command }-"
done
exit $failed
