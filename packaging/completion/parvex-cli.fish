# fish completion for parvex-cli: its commands, their options, size units and
# files.

# The command: the first word that is neither an option nor its value.
function __parvex_cli_command
    set -l words (commandline -opc)
    set -e words[1]
    while set -q words[1]
        switch $words[1]
            case --
                return 1
            case -s --size -p --parts -t --to --name -r --recovery --slice-size
                set -e words[1]
            case '-*'
            case '*'
                echo $words[1]
                return 0
        end
        set -e words[1]
    end
    return 1
end

# True when the command is one of those given, or not typed yet.
function __parvex_cli_for
    set -l command (__parvex_cli_command)
    or return 0
    contains -- $command $argv
end

# A size: the digits typed so far with each unit, as split -b reads them.
function __parvex_cli_sizes
    set -l digits (string match -rg -- '([0-9]+)[A-Za-z]*$' (commandline -ct))
    or return
    printf '%s\n' $digits{K,M,G,KiB,MiB,GiB,KB,MB,GB}
end

complete -c parvex-cli -n 'not __parvex_cli_command' -f -a split -d 'Cut a file into numbered volumes'
complete -c parvex-cli -n 'not __parvex_cli_command' -f -a join -d 'Join a set back into one file'
complete -c parvex-cli -n 'not __parvex_cli_command' -f -a md5 -d 'Print or check MD5 digests'
complete -c parvex-cli -n 'not __parvex_cli_command' -f -a verify -d 'Tell the state of a set from its recovery files'
complete -c parvex-cli -n 'not __parvex_cli_command' -f -a repair -d 'Rebuild the damaged and missing volumes of a set'

complete -c parvex-cli -n '__parvex_cli_for split' -s s -l size -x -a '(__parvex_cli_sizes)' -d 'Volumes of this size'
complete -c parvex-cli -n '__parvex_cli_for split' -s p -l parts -x -d 'This many volumes of equal size'
complete -c parvex-cli -n '__parvex_cli_command; and __parvex_cli_for split' -s t -l to -x -a '(__fish_complete_directories)' -d 'The folder for the volumes'
complete -c parvex-cli -n '__parvex_cli_for join' -s t -l to -r -F -d 'The joined file'
complete -c parvex-cli -n '__parvex_cli_for split' -l name -x -d 'The name of the volumes of standard input'
complete -c parvex-cli -n '__parvex_cli_for split' -s r -l recovery -x -d 'Recovery data for this many volumes, or N%'
complete -c parvex-cli -n '__parvex_cli_for split' -l slice-size -x -d 'The slice size of the recovery data'
complete -c parvex-cli -n '__parvex_cli_for split' -l no-checksums -d 'Write no checksum file'
complete -c parvex-cli -n '__parvex_cli_for join' -l no-check -d 'No check against the checksum file'
complete -c parvex-cli -n '__parvex_cli_for md5' -s c -l check -d 'Check the files that each list names'
complete -c parvex-cli -n 'not __parvex_cli_command; or not __parvex_cli_for verify repair' -s q -l quiet -d 'No progress line'
complete -c parvex-cli -n '__parvex_cli_command; and __parvex_cli_for verify repair' -s q -l quiet -d 'Nothing but failures: the exit status tells'
complete -c parvex-cli -s h -l help -d 'Show the help'
complete -c parvex-cli -l version -d 'Show the version'
