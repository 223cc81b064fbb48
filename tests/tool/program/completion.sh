#!/usr/bin/env bash
# The bash completion of zarvns-host completes its options and its commands.
#   completion.sh COMPLETION-FILE ZARVNS-HOST
set -euo pipefail
source "$1"
host=$2
complete_words() {  # the words typed so far, the last one being completed
  COMP_WORDS=("$host" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _zarvns_host
  echo "${COMPREPLY[*]}"
}
fail() { echo "completion: $*" >&2; exit 1; }
[[ " $(complete_words --st) " == *" --stable "* ]] || fail "--st does not give --stable"
[[ " $(complete_words --st) " == *" --stop-on-error "* ]] || fail "--st does not give --stop-on-error"
[[ " $(complete_words guid-to-) " == *" guid-to-dn "* ]] || fail "guid-to- does not give guid-to-dn"
[[ " $(complete_words --json che) " == " check " ]] || fail "--json che does not give check alone"
[[ " $(complete_words --directory x.ldif entri) " == " entries " ]] || fail "an option's value is not the command"
[[ " $(complete_words check --h) " == " --help " ]] || fail "a command's word does not give --help"
