#!/usr/bin/env bash
# The options that parvex-cli's help lists for a command (for every command
# when none is given), short and long, sorted, on one line.
# Usage: help-options.sh PROGRAM [COMMAND]
set -euo pipefail
"$1" ${2:+"$2"} --help | grep -oE '^  (-[a-z], )?--[a-z-]+|^      --[a-z-]+' | grep -oE -- '--?[a-z-]+' |
  LC_ALL=C sort -u | paste -sd ' '
