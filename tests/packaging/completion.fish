#!/usr/bin/env fish
# The fish completion of parvex-cli completes its commands, options, size
# units and files, loaded from the package's folder as fish finds it by the
# command's name (for a command on the PATH), and listed as complete -C
# lists it.
# Usage: completion.fish COMPLETION_FOLDER
set -l options_of (realpath (status dirname))/help-options.sh
set -g fish_complete_path (realpath $argv[1]) $fish_complete_path
set -l scratch (mktemp -d)
function cleanup --on-event fish_exit --inherit-variable scratch
    rm -rf $scratch
end
cd $scratch; and mkdir folder; and touch film.mkv film.mkv.00001 other; or exit 1

set -g failed 0
# Completes the line and compares the sorted candidates, without their
# descriptions.
function expect -a want line
    set -l got (complete -C $line | string replace -r '\t.*' '' | env LC_ALL=C sort | string join ' ')
    if test "$got" != "$want"
        echo "'$line': got '$got', want '$want'"
        set -g failed 1
    end
end

expect split 'parvex-cli sp'
expect 'join md5 repair split verify' 'parvex-cli '
expect --parts 'parvex-cli split film.mkv --pa'
expect '--help --no-check --quiet --to --version' 'parvex-cli join film.mkv.00001 --'
expect --help 'parvex-cli md5 --h'
expect '--check --help --quiet --version -c -h -q' 'parvex-cli md5 film.mkv.md5 -'
expect --no-checksums 'parvex-cli split film.mkv --no'
expect '--help --name --no-checksums --parts --quiet --recovery --size --slice-size --to --version -h -p -q -r -s -t' 'parvex-cli split -'
expect '10G 10GB 10GiB' 'parvex-cli split film.mkv --size 10G'
expect '7G 7GB 7GiB 7K 7KB 7KiB 7M 7MB 7MiB' 'parvex-cli split -s 7'
expect '--size=1M --size=1MB --size=1MiB' 'parvex-cli --size=1M'
expect md5 'parvex-cli --quiet m'
expect 'film.mkv film.mkv.00001' 'parvex-cli split fi'
expect folder/ 'parvex-cli split film.mkv --to f'
expect 'film.mkv film.mkv.00001 folder/' 'parvex-cli join film.mkv.00001 --to f'

# For each command, and for none, the options offered are those that the
# command's help lists, no more and no fewer.
for command in '' split join md5 verify repair
    set -l words parvex-cli (string match -v -- '' $command)
    set -l want (bash $options_of (command -s parvex-cli) $command)
    test -n "$want"; or begin; echo "no options in the help of '$command'"; set -g failed 1; end
    expect "$want" "$words -"
end
exit $failed
