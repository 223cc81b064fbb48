# Bash completion of zarvns-host: its options, its commands, and files where
# an option takes one.
_zarvns_host() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
  }
  case $prev in
    --directory | --password-file | --ca-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --library)
      COMPREPLY=($(compgen -f -X '!*.so' -- "$cur") $(compgen -d -- "$cur"))
      return
      ;;
    --ldap | --base | --bind-dn)
      return
      ;;
  esac
  # The first word that is not an option (or an option's value) is the command.
  local i command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --directory | --library | --ldap | --base | --bind-dn | --password-file | --ca-file) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [ -n "$command" ]; then
    COMPREPLY=($(compgen -W "--help" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--directory --ldap --base --bind-dn --password-file --starttls
      --ca-file --ldap-strict --library --json --ldif --verbose --stable --keep-going
      --stop-on-error --version --help" -- "$cur"))
    return
  fi
  # The commands as the program lists them.
  local commands
  commands=$("${COMP_WORDS[0]}" --help 2>/dev/null | sed -n 's/^  \([a-z][a-z0-9-]*\).*/\1/p')
  COMPREPLY=($(compgen -W "$commands" -- "$cur"))
}
complete -F _zarvns_host zarvns-host
