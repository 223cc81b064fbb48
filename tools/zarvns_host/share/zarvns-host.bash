# Bash completion of zarvns-host: its options, file names where an option takes a file, and its
# commands once the options end (at the first word that is neither an option nor an option's
# value, or after "--").
_zarvns_host() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
  }
  # Options that take a file, and options that take another value.
  local file_options="--directory --password-file --ca-file --follow-password-file --follow-ca-file"
  local value_options="--ldap --base --server-entry --bind-dn --follow --follow-base --follow-bind-dn --sync-interval"
  value_options+=" --sync-idle --sync-probe-timeout --sync-refresh-timeout"
  value_options+=" --max-message-size --tree-deadline"
  local flags="--starttls --follow-starttls --allow-cleartext-bind --ldap-strict --report-uid-changes"
  flags+=" --json --ldif --verbose --stable --show-secrets"
  flags+=" --keep-going --stop-on-error --version --help"
  # The first word that is not an option (or an option's value) is the command.
  local i command="" ended=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    local w=${COMP_WORDS[i]}
    if [ -n "$ended" ]; then
      command=$w
      break
    fi
    case " $file_options --library $value_options " in
      *" $w "*) ((i++)); continue ;;
    esac
    case $w in
      --) ended=1 ;;
      -*) ;;
      *) command=$w; break ;;
    esac
  done
  if [ -n "$command" ]; then
    COMPREPLY=($(compgen -W "--help" -- "$cur"))
    return
  fi
  if [ -z "$ended" ]; then
    case " $file_options " in
      *" $prev "*)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    esac
    case $prev in
      --library)
        COMPREPLY=($(compgen -f -X '!*.so' -- "$cur") $(compgen -d -- "$cur"))
        return
        ;;
    esac
    case " $value_options " in
      *" $prev "*) return ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$file_options --library $value_options $flags --" -- "$cur"))
      return
    fi
  fi
  # The commands as the program lists them.
  local commands
  commands=$("${COMP_WORDS[0]}" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z0-9-]*\).*/\1/p')
  COMPREPLY=($(compgen -W "$commands" -- "$cur"))
}
complete -F _zarvns_host zarvns-host
