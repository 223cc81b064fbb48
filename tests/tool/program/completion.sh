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
# Files after every option that takes one; nothing after one that takes another value.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/secret.pw" "$tmp/tree.ldif"
for option in --directory --password-file --ca-file --follow-password-file; do
  [[ " $(complete_words "$option" "$tmp/sec") " == " $tmp/secret.pw " ]] ||
    fail "$option does not complete a file name"
done
for option in --ldap --base --bind-dn --follow --follow-base --follow-bind-dn --sync-interval; do
  [ -z "$(complete_words "$option" "")" ] || fail "$option's value completes as something"
  [[ " $(complete_words "$option" x entri) " == " entries " ]] ||
    fail "the value after $option is taken for the command"
done
[[ " $(complete_words --follow-) " == *" --follow-base "* ]] || fail "--follow- does not give --follow-base"
[[ " $(complete_words --re) " == " --report-uid-changes " ]] || fail "--re does not give --report-uid-changes"
# After "--" the next word is the command, even one that looks like an option.
[[ " $(complete_words -- local-t) " == " local-tree " ]] || fail "-- does not end the options"
[[ " $(complete_words -- local-tree --h) " == " --help " ]] || fail "the word after -- is not the command"
echo "completion: ok"
