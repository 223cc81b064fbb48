#!/usr/bin/env bash
# zarvns-host following a live directory on real slapd servers that the test
# starts on loopback (scripts/ldap-server.sh, scripts/ldap-pair.sh).
#   sync_test.sh CASE HOST SOURCE_DIR WORK_DIR [COUNT]
# CASE: first-load, changes, names, burst (COUNT changes, default 300), pair, refresh-deadline,
# hang, cut, cut-exact, reload, poll, poll-limit.
set -uo pipefail
case_name=$1 host=$2 src=$3 work=$4 count=${5:-300}
server="$src/scripts/ldap-server.sh"
pair="$src/scripts/ldap-pair.sh"
export ZARV_TOOLS_DIR=$(dirname "$host")
dir="$work/$case_name"
rm -rf "$dir"
mkdir -p "$dir"
base=dc=zarvns
cleanup() {
  exec 3>&- 4>&- 2>/dev/null
  [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null
  [ -n "${host_b:-}" ] && kill "$host_b" 2>/dev/null
  "$server" stop "$dir/a" >/dev/null 2>&1
  "$server" stop "$dir/b" >/dev/null 2>&1
  [ -n "${proxy_pid:-}" ] && kill "$proxy_pid" 2>/dev/null
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$dir/out" ] && tail -40 "$dir/out" >&2; exit 1; }
admin() { ldapmodify -Q -Y EXTERNAL -H "$(cat "$dir/$1/ldapi.uri")" >>"$dir/ldapmodify.log" 2>&1; }
export_tree() {  # SERVER -> LDIF of its tree, as ldapsearch gives it
  ldapsearch -LLL -Q -Y EXTERNAL -o ldif_wrap=no -H "$(cat "$dir/$1/ldapi.uri")" -b $base >"$2"
}

# The host runs with its commands read from a pipe, so that the test can
# change the directory between them; its transcript goes to $dir/out.
follow() {  # URIS [OPTIONS...]
  local uris=$1
  shift
  mkfifo "$dir/in"
  "$host" --stable --directory "$dir/start.ldif" --follow "$uris" --follow-base $base "$@" \
    <"$dir/in" >"$dir/out" 2>"$dir/err" &
  host_pid=$!
  exec 3>"$dir/in"
}
# A host that ended early (a sanitizer's halt) closes the pipe: writing to it
# fails with the host's last words instead of killing the test with SIGPIPE.
trap '' PIPE
gone() { fail "the host ended early: $(tail -20 "$dir/err")"; }
send() { printf '%s\n' "$@" >&3 || gone; }
# Waits until the transcript holds N lines matching PATTERN.
await() {  # PATTERN N
  for _ in $(seq 600); do
    [ "$(grep -c -- "$1" "$dir/out")" -ge "$2" ] && return 0
    kill -0 "$host_pid" 2>/dev/null || gone
    sleep 0.05
  done
  fail "timed out waiting for '$1'"
}
finish() {
  exec 3>&-
  wait "$host_pid"
  local rc=$?
  host_pid=
  # Under a sanitizer, what it found ends the test.
  if grep -q -E '(Thread|Address|UndefinedBehavior)Sanitizer' "$dir/err"; then
    cat "$dir/err" >&2
    fail "the sanitizer reported the host"
  fi
  return $rc
}

# The model as a host shows it, IDs and schema IDs masked, in a stable order:
# every entry's show, for the names a fresh load of the server's tree holds.
# The list of every entry comes last, so that an entry a fresh load lacks shows too.
dump_cmds() {  # LDIF -> the show commands for its entries, then entries
  "$host" --directory "$1" entries | sed -n 's/^    dn: //p' | grep -v '^\[Root\]$' |
    sed 's/^/show /' >"$dir/dump.cmds"
  echo entries >>"$dir/dump.cmds"
}
masked() { grep -v -E '^(> |  *schema_id:|id:|parent:|  - id:|server:)' | sed -E 's/0x[0-9a-f]{6,16}/0xADDRESS/g' | sort; }
same_as_fresh_load() {  # SERVER  (with the follower's dump in $dir/follower.dump)
  export_tree "$1" "$dir/fresh.ldif"
  "$host" --stable --directory "$dir/fresh.ldif" <"$dir/dump.cmds" | masked >"$dir/fresh.dump"
  diff "$dir/fresh.dump" "$dir/follower.dump" >&2 || fail "the model differs from a fresh load"
  "$host" --directory "$dir/fresh.ldif" entries | grep -c '^  - id:' >"$dir/fresh.count"
}

# A polling host's end: every entry of the server's tree shown, the host ended,
# its wait-sync finished and every sync-status in poll mode.
end_polling() {
  export_tree a "$dir/fresh.ldif"
  dump_cmds "$dir/fresh.ldif"
  cat "$dir/dump.cmds" >&3 || gone
  finish
  grep -q '^synced: yes' "$dir/out" || fail "wait-sync did not finish"
  [ "$(grep '^mode: ' "$dir/out" | sort -u)" = "mode: poll" ] || fail "the host did not poll"
}

start_one() {
  "$server" start "$dir/a" >/dev/null 2>"$dir/start.log" || { cat "$dir/start.log" >&2; fail "slapd did not start"; }
  export_tree a "$dir/start.ldif"
}

user() {  # NAME N UID: an add record for a user with a GUID and a uidNumber
  printf 'dn: cn=%s,ou=staff,o=example,%s\nchangetype: add\nobjectClass: inetOrgPerson\nobjectClass: posixAccount\nobjectClass: zarvObject\ncn: %s\nsn: %s\nuid: %s\nuidNumber: %s\ngidNumber: 100\nhomeDirectory: /home/%s\nzarvGUID:: %s\n\n' \
    "$1" $base "$1" "$1" "$1" "$3" "$1" "$(printf '70000000-0000-4000-8000-%012d' "$2" | tr -d - | xxd -r -p | base64)"
}
guid() { printf '70000000-0000-4000-8000-%012d' "$1"; }

case $case_name in
  first-load)
    # An entry added before the host starts, on a tree read before it, comes in the follower's
    # first refresh: applied, but its lag would be its age, not the follower's; only what changes
    # after the first load counts.
    start_one
    user early 3 4300 | admin a
    sleep 3
    follow "$(cat "$dir/a/ldapi.uri")"
    send "wait-sync 20" sync-status
    await '^lag_p99_us' 1
    printf 'dn: cn=ada,ou=staff,o=example,%s\nchangetype: modify\nreplace: description\ndescription: After\n\n' $base | admin a
    send "wait-sync 20" sync-status
    await '^lag_p99_us' 2
    finish || fail "the host's exit status"
    [ "$(sed -n 's/^applied: //p' "$dir/out" | head -1)" -ge 1 ] || fail "the first refresh applied nothing"
    [ "$(sed -n 's/^lags: //p' "$dir/out" | tr '\n' ' ')" = "0 1 " ] ||
      fail "the lags counted: $(sed -n 's/^lags: //p' "$dir/out" | tr '\n' ' ')(0 after the first load, then 1)"
    lag=$(sed -n 's/^last_lag_us: //p' "$dir/out" | tail -1)
    [ "$lag" -ge 0 ] && [ "$lag" -lt 3000000 ] || fail "the change's lag is $lag us, the entry's age"
    ;;
  changes)
    start_one
    follow "$(cat "$dir/a/ldapi.uri")" --report-uid-changes
    send "dn-to-guid cn=newbie,ou=staff,o=example" "show cn=ada,ou=staff,o=example"
    await '^> show' 1
    user newbie 1 4242 | admin a
    send "wait-sync 20" "dn-to-guid cn=newbie,ou=staff,o=example" "guid-to-uid $(guid 1)" "show cn=newbie,ou=staff,o=example"
    await '^synced: yes' 1
    # A new uidNumber, a rename, and a delete; the IDs stay, the names follow.
    printf 'dn: cn=newbie,ou=staff,o=example,%s\nchangetype: modify\nreplace: uidNumber\nuidNumber: 4343\n\n' $base | admin a
    send "wait-sync 20"
    printf 'dn: cn=newbie,ou=staff,o=example,%s\nchangetype: modrdn\nnewrdn: cn=renamed\ndeleteoldrdn: 1\n\n' $base | admin a
    printf 'dn: cn=ada,ou=staff,o=example,%s\nchangetype: delete\n\n' $base | admin a
    send "wait-sync 20" "dn-to-guid cn=newbie,ou=staff,o=example" "dn-to-guid cn=renamed,ou=staff,o=example" \
      "show cn=renamed,ou=staff,o=example" "guid-to-dn 20000000-0000-4000-8000-000000001001" check sync-status
    # An entry without a uidNumber, looked up (the local UID map caches 0),
    # then given one: the report's worker drops the cached 0 and maps the new
    # number, as for a report of the user-management service.
    printf 'dn: cn=nouid,ou=staff,o=example,%s\nchangetype: add\nobjectClass: inetOrgPerson\nobjectClass: zarvObject\ncn: nouid\nsn: nouid\nzarvGUID:: %s\n\n' \
      $base "$(guid 2 | tr -d - | xxd -r -p | base64)" | admin a
    send "wait-sync 20" "guid-to-uid $(guid 2)" "# looked up"
    await '^# looked up' 1
    printf 'dn: cn=nouid,ou=staff,o=example,%s\nchangetype: modify\nadd: uidNumber\nuidNumber: 5151\n\n' $base | admin a
    send "wait-sync 20" "guid-to-uid $(guid 2)" "show cn=nouid,ou=staff,o=example"
    finish  # 2: show of a name that is gone
    out="$dir/out"
    # Verb 5 answers a cached 0 as no UID (-601); after the report, the new number.
    answers=$(sed -n "/^> guid-to-uid $(guid 2)/,/^> [^g]/p" "$out" | sed -n 's/^status: //p;s/^uid: //p' | tr '\n' ' ')
    [ "$answers" = "-601 ERR_ENTRY_NOT_FOUND 0 5151 " ] || fail "the UID of the entry given a uidNumber: $answers"
    grep -q 'ProcessUIDEvent: tempUID is 0 but uid is (5151)' "$out" || fail "the worker did not re-map the cached 0"
    sed -n '/^> show cn=nouid/,/^>/p' "$out" | grep -q '^uid_cached: 5151' || fail "the local UID map does not hold the new UID"
    grep -q -- "-601 ERR_ENTRY_NOT_FOUND" <(sed -n '2,3p' "$out") || fail "newbie was there before it was added"
    [ "$(grep -c '^synced: yes' "$out")" = 5 ] || fail "a wait-sync did not finish"
    grep -q "guid: $(guid 1)" "$out" || fail "the added user's GUID is not seen"
    grep -q '^uid: 4242' "$out" || fail "the added user's uidNumber is not seen"
    # The new uidNumber is on the entry; the local UID map keeps what it held, as
    # for a local modification, and the report reaches the worker.
    sed -n '/^> show cn=renamed/,/^>/p' "$out" | grep -q -- '- 4343' || fail "the changed uidNumber is not on the entry"
    sed -n '/^> show cn=renamed/,/^>/p' "$out" | grep -q '^uid_cached: 4242' || fail "the local UID map lost its value"
    # The ID of the entry before and after the rename.
    ids=$(grep -E '^id: ' "$out" | sed -n '2,3p' | sort -u | wc -l)
    [ "$ids" = 1 ] || fail "the entry changed its ID across modify and rename"
    sed -n '/dn-to-guid cn=newbie,ou=staff/,/^>/p' "$out" | tail -n +1 | grep -q -- "-601" || fail "the old name still resolves"
    grep -q 'dn: .CN=renamed.OU=staff.O=example.EXAMPLE.' "$out" || fail "the renamed entry is not there"
    sed -n '/guid-to-dn 20000000-0000-4000-8000-000000001001/,/^>/p' "$out" | grep -q -- "-601" || fail "the deleted entry still resolves"
    grep -q '^agree: yes' "$out" || fail "check disagrees"
    grep -q 'ProcessUIDEvent: uid=0x000010f7' "$out" || fail "no worker line for the changed uidNumber"
    ;;
  names)
    # Users named with the server's escapes, and one with a multi-valued name, each
    # without a uidNumber and looked up (the local UID map caches 0), then given one:
    # the followed change's report reaches the worker in the host's form of the
    # name, and the worker maps the new number, for every one of them.
    start_one
    follow "$(cat "$dir/a/ldapi.uri")" --report-uid-changes
    rdns=('cn=Smith\2C Ann' 'cn=\23hashtag' 'cn=a\2Bb' 'cn=\C5\81ukasiewicz\2C Zo\C3\AB' 'cn=\20padded\20' 'cn=ada\2Cou\3Dstaff' 'sn=s+cn=multi')
    values=('Smith, Ann' '#hashtag' 'a+b' $'\xc5\x81ukasiewicz, Zo\xc3\xab' ' padded ' 'ada,ou=staff' 'multi')
    for i in "${!rdns[@]}"; do
      printf 'dn: %s,ou=staff,o=example,%s\nchangetype: add\nobjectClass: inetOrgPerson\nobjectClass: zarvObject\ncn:: %s\nsn: s\nzarvGUID:: %s\n\n' \
        "${rdns[$i]}" $base "$(printf '%s' "${values[$i]}" | base64 -w0)" "$(guid $((10 + i)) | tr -d - | xxd -r -p | base64)" | admin a
    done
    send "wait-sync 20"
    for i in "${!rdns[@]}"; do send "guid-to-uid $(guid $((10 + i)))"; done
    send "# looked up"
    await '^# looked up' 1
    for i in "${!rdns[@]}"; do
      printf 'dn: %s,ou=staff,o=example,%s\nchangetype: modify\nadd: uidNumber\nuidNumber: %s\n\n' "${rdns[$i]}" $base $((6000 + i)) | admin a
    done
    send "wait-sync 20"
    # Each name as the server writes it, with its base: a script word in single quotes.
    for i in "${!rdns[@]}"; do send "guid-to-uid $(guid $((10 + i)))" "show '${rdns[$i]},ou=staff,o=example,$base'"; done
    finish
    rc=$?
    [ "$rc" = 1 ] || fail "the host exited $rc, not 1 (the first look-ups find no UID)"
    out="$dir/out"
    ! grep -q 'WGetDN failed' "$out" || fail "the worker did not resolve a reported name: $(grep 'WGetDN failed' "$out")"
    ! grep -q '^error: no entry named' "$out" || fail "a name as the server writes it does not resolve"
    for i in "${!rdns[@]}"; do
      grep -q "ProcessUIDEvent: tempUID is 0 but uid is ($((6000 + i)))" "$out" || fail "no worker re-mapping for ${rdns[$i]}"
    done
    cached=$(sed -n 's/^uid_cached: //p' "$out" | tr '\n' ' ')
    [ "$cached" = "6000 6001 6002 6003 6004 6005 6006 " ] || fail "the local UID map holds '$cached'"
    ;;
  burst)
    # COUNT adds, then a uidNumber change of every second, a rename of every
    # fifth and a delete of every tenth, in one stream of changes, while four
    # threads of the host send look-ups (lookups-start): every change applied
    # exactly once, no look-up failing otherwise than it fails on a fresh load
    # before or after the burst, and the model at the end equal to a fresh load
    # of the server's tree.
    # Users the server holds before the host starts, whose uidNumber the burst changes too.
    kept=$((count / 10 > 0 ? count / 10 : 1))
    "$server" start "$dir/a" >/dev/null 2>"$dir/start.log" || { cat "$dir/start.log" >&2; fail "slapd did not start"; }
    export_tree a "$dir/untouched.ldif"
    for i in $(seq "$kept"); do user "p$i" "$((500000 + i))" "$((60000 + i))"; done | admin a
    export_tree a "$dir/start.ldif"
    follow "$(cat "$dir/a/ldapi.uri")"
    {
      for i in $(seq "$count"); do user "b$i" "$((1000 + i))" "$((20000 + i))"; done
      for i in $(seq "$kept"); do
        printf 'dn: cn=p%s,ou=staff,o=example,%s\nchangetype: modify\nreplace: uidNumber\nuidNumber: %s\n\n' "$i" $base "$((70000 + i))"
      done
      for i in $(seq 2 2 "$count"); do
        printf 'dn: cn=b%s,ou=staff,o=example,%s\nchangetype: modify\nreplace: uidNumber\nuidNumber: %s\n\n' "$i" $base "$((40000 + i))"
      done
      for i in $(seq 5 5 "$count"); do
        printf 'dn: cn=b%s,ou=staff,o=example,%s\nchangetype: modrdn\nnewrdn: cn=r%s\ndeleteoldrdn: 1\n\n' "$i" $base "$i"
      done
      for i in $(seq 10 10 "$count"); do
        printf 'dn: cn=r%s,ou=staff,o=example,%s\nchangetype: delete\n\n' "$i" $base
      done
    } >"$dir/burst.ldif"
    step=$((count / 50 > 0 ? count / 50 : 1)) step_kept=$((kept / 20 > 0 ? kept / 20 : 1))
    changes=$((count + kept + count / 2 + count / 5 + count / 10))
    # The look-ups: first those of every entry the burst leaves alone, then
    # those of a sample of the entries it adds, changes, renames and deletes.
    # The users there before the burst (p*) may never fail to be found.
    "$host" --directory "$dir/untouched.ldif" entries >"$dir/untouched.entries"
    {
      sed -n 's/^    dn: //p' "$dir/untouched.entries" | grep -v '^\[Root\]$' | sed 's/^/dn-to-guid /'
      sed -n 's/^    guid: //p' "$dir/untouched.entries" | sed 's/^/guid-to-dn /;p;s/^guid-to-dn/guid-to-uid/'
    } >"$dir/lookups.cmds"
    stable=$(wc -l <"$dir/lookups.cmds")
    for i in $(seq 1 "$step_kept" "$kept"); do
      printf '%s\n' "dn-to-guid cn=p$i,ou=staff,o=example" "guid-to-uid $(guid $((500000 + i)))" \
        "guid-to-dn $(guid $((500000 + i)))" "uid-to-guid $((60000 + i))" "uid-to-guid $((70000 + i))"
    done >>"$dir/lookups.cmds"
    for i in $(seq 1 "$step" "$count"); do
      printf '%s\n' "dn-to-guid cn=b$i,ou=staff,o=example" "dn-to-guid cn=r$i,ou=staff,o=example" \
        "guid-to-uid $(guid $((1000 + i)))" "guid-to-dn $(guid $((1000 + i)))" \
        "uid-to-guid $((20000 + i))" "uid-to-guid $((40000 + i))"
    done >>"$dir/lookups.cmds"
    one_round() {  # LDIF OUT: the look-ups once on a fresh load
      printf 'lookups-start 1 %s 1\nlookups-stop\n' "$dir/lookups.cmds" |
        "$host" --stable --directory "$1" >"$2" || fail "the look-ups on a fresh load of $1 failed"
    }
    one_round "$dir/start.ldif" "$dir/lookups-start.out"
    send "lookups-start 4 $dir/lookups.cmds"
    await '^rounds: 0' 1
    started=$(date +%s.%N)
    admin a <"$dir/burst.ldif" || fail "ldapmodify refused the burst: $(tail -3 "$dir/ldapmodify.log")"
    send "wait-sync 300" sync-status lookups-stop
    await '^lag_p99_us' 1
    ended=$(date +%s.%N)
    export_tree a "$dir/fresh.ldif"
    dump_cmds "$dir/fresh.ldif"
    cat "$dir/dump.cmds" >&3 || gone
    send "check"
    finish
    grep -q '^synced: yes' "$dir/out" || fail "wait-sync did not finish"
    applied=$(sed -n 's/^applied: //p' "$dir/out" | tail -1)
    [ "$applied" = "$changes" ] || fail "$applied changes applied, $changes made"
    grep -q '^agree: yes' "$dir/out" || fail "check disagrees"
    one_round "$dir/fresh.ldif" "$dir/lookups-end.out"
    python3 "$(dirname "$0")/lookups_agree.py" "$dir/out" "$dir/lookups-start.out" "$dir/lookups-end.out" \
      "$stable" || fail "a look-up answered otherwise than on a fresh load"
    # The local UID map is the look-ups' cache, not the directory's content: a
    # fresh load has looked nothing up.
    sed -n '/^> show /,$p' "$dir/out" | sed '/^> check/,$d' | grep -v '^ *uid_cached:' | masked >"$dir/follower.dump"
    same_as_fresh_load a
    echo "burst: $changes changes in $(echo "$ended - $started" | bc) s" \
      "($(sed -n 's/^lag_median_us: //p;s/^lag_p99_us: //p' "$dir/out" | tr '\n' ' ')us median, p99)," \
      "$(sed -n 's/^requests: //p' "$dir/out" | tail -1) look-ups from 4 threads"
    ;;
  pair)
    # Two servers replicating each other. A host on A writes a volume object;
    # a host on B sees it; A stops, and the first host goes on with B.
    "$pair" start "$dir/a" "$dir/b" >"$dir/uris" 2>"$dir/start.log" || { cat "$dir/start.log" >&2; fail "the pair did not start"; }
    ua=$(sed -n 1p "$dir/uris") ub=$(sed -n 2p "$dir/uris")
    export_tree a "$dir/start.ldif"
    mkfifo "$dir/in-b"
    "$host" --stable --directory "$dir/start.ldif" --follow "$ub" --follow-base $base <"$dir/in-b" >"$dir/out-b" 2>"$dir/err-b" &
    host_b=$!
    exec 4>"$dir/in-b"
    mkfifo "$dir/in"
    "$host" --stable --ldap "$ua" --base $base --follow "$ua,$ub" <"$dir/in" >"$dir/out" 2>"$dir/err" 4>&- &
    host_pid=$!
    exec 3>"$dir/in"
    send "volume-create VOLR /srv/zarv/volr" "wait-sync 20"
    await '^synced:' 1
    printf '%s\n' "wait-sync 20" "volume-dn VOLR" "show cn=VOLR_SRV1,o=example" >&4
    "$server" stop "$dir/a"
    user late 9 9009 | admin b
    send "wait-sync 30" "dn-to-guid cn=late,ou=staff,o=example" sync-status
    exec 4>&-
    wait "$host_b"
    finish
    grep -q '^synced: yes' "$dir/out-b" || fail "the host on B did not catch up"
    grep -q 'VOLR' "$dir/out-b" || fail "the volume object made through A is not seen on B: $(cat "$dir/out-b")"
    [ "$(grep -c '^synced: yes' "$dir/out")" = 2 ] || fail "the first host did not go on with B"
    grep -q "guid: $(guid 9)" "$dir/out" || fail "a change made on B after A stopped is not seen"
    grep -q "^server: $ub" "$dir/out" || fail "sync-status does not name B"
    ;;
  cut)
    # The connection cut in the middle of the refresh and of the persist phase:
    # the host resumes from its cookie and ends equal to a fresh load.
    start_one
    for i in $(seq "$count"); do user "c$i" "$((3000 + i))" "$((30000 + i))"; done | admin a
    # Refresh: the server restarts while the host reads the tree for the first time.
    follow "$(cat "$dir/a/ldapi.uri")"
    "$server" restart "$dir/a" >/dev/null 2>&1 3>&- || fail "the server did not restart"
    send "wait-sync 30" sync-status
    await '^lag_p99_us' 1
    # Persist: changes while the server restarts (its connections cut).
    for i in $(seq 1 3 "$count"); do
      printf 'dn: cn=c%s,ou=staff,o=example,%s\nchangetype: delete\n\n' "$i" $base
    done | admin a &
    deleter=$!
    "$server" restart "$dir/a" >/dev/null 2>&1 3>&- || fail "the server did not restart"
    wait "$deleter"
    for i in $(seq 2 3 "$count"); do
      printf 'dn: cn=c%s,ou=staff,o=example,%s\nchangetype: modify\nreplace: uidNumber\nuidNumber: %s\n\n' "$i" $base "$((50000 + i))"
    done | admin a
    send "wait-sync 60" sync-status
    await '^lag_p99_us' 2
    export_tree a "$dir/fresh.ldif"
    dump_cmds "$dir/fresh.ldif"
    cat "$dir/dump.cmds" >&3 || gone
    finish
    [ "$(grep -c '^synced: yes' "$dir/out")" = 2 ] || fail "the host did not catch up after the cut"
    grep -q '^reconnects: [1-9]' <(grep '^reconnects' "$dir/out" | tail -1) || fail "the connection was not cut"
    sed -n '/^> show /,$p' "$dir/out" | masked >"$dir/follower.dump"
    same_as_fresh_load a
    ;;
  cut-exact)
    # Cuts that fall where the test puts them, not where timing puts them: the
    # host follows through a relay (cut_proxy.py) that forwards bytes without
    # reading them and closes the connection after a given number of the
    # server's bytes. (1) The first refresh is cut after CUT bytes; (2) with a
    # cookie held, the relay is down while changes are made, and the refresh
    # that resumes from the cookie is cut after CUT bytes; (3) in the persist
    # phase, the connection is cut CUT bytes into a stream of changes. After
    # each, the host resumes and ends equal to a fresh load.
    cut=8000
    start_one
    for i in $(seq "$count"); do user "c$i" "$((3000 + i))" "$((30000 + i))"; done | admin a
    export_tree a "$dir/start.ldif"
    mkfifo "$dir/proxy.in"
    python3 "$(dirname "$0")/cut_proxy.py" "$(sed 's|.*:||' "$dir/a/ldap.uri")" "$dir/proxy.port" \
      "$dir/proxy.log" <"$dir/proxy.in" 2>"$dir/proxy.err" &
    proxy_pid=$!
    exec 4>"$dir/proxy.in"
    proxy() { printf '%s\n' "$@" >&4; }
    for _ in $(seq 100); do [ -s "$dir/proxy.port" ] && break; sleep 0.05; done
    [ -s "$dir/proxy.port" ] || fail "the relay did not start: $(cat "$dir/proxy.err")"
    events() { grep -c -- "$1" "$dir/proxy.log" 2>/dev/null || true; }
    await_event() {  # PATTERN N
      for _ in $(seq 600); do [ "$(events "$1")" -ge "$2" ] && return 0; sleep 0.05; done
      fail "the relay never logged '$1': $(cat "$dir/proxy.log")"
    }
    proxy "cut $cut"  # (1) the host's first connection
    await_event '^armed' 1
    follow "ldap://127.0.0.1:$(cat "$dir/proxy.port")" --follow-bind-dn "cn=admin,$base" \
      --follow-password-file "$dir/a/admin.password" --allow-cleartext-bind
    # The first refresh carries the whole tree, many times CUT.
    [ "$(wc -c <"$dir/start.ldif")" -gt $((5 * cut)) ] || fail "the tree is too small for the cut"
    await_event "^cut 1 after $cut bytes" 1
    send "wait-sync 30" sync-status
    await '^lag_p99_us' 1
    # (2) Changes made while the relay is down reach the host in the refresh
    # that resumes from its cookie; that refresh is cut too.
    proxy down
    await_event '^down' 1
    for i in $(seq 1 3 "$count"); do
      printf 'dn: cn=c%s,ou=staff,o=example,%s\nchangetype: modify\nreplace: uidNumber\nuidNumber: %s\n\n' "$i" $base "$((50000 + i))"
    done | admin a
    for i in $(seq 2 3 "$count"); do
      printf 'dn: cn=c%s,ou=staff,o=example,%s\nchangetype: delete\n\n' "$i" $base
    done | admin a
    proxy "cut $cut"
    await_event '^armed' 2
    proxy up
    await_event '^cut ' 2
    send "wait-sync 30" sync-status
    await '^lag_p99_us' 2
    # (3) In the persist phase: the open connection is cut CUT bytes into the changes.
    proxy "cut $cut"
    await_event '^armed' 3
    for i in $(seq 3 3 "$count"); do
      printf 'dn: cn=c%s,ou=staff,o=example,%s\nchangetype: modrdn\nnewrdn: cn=m%s\ndeleteoldrdn: 1\n\n' "$i" $base "$i"
    done | admin a
    await_event '^cut ' 3
    send "wait-sync 30" sync-status
    await '^lag_p99_us' 3
    export_tree a "$dir/fresh.ldif"
    dump_cmds "$dir/fresh.ldif"
    cat "$dir/dump.cmds" >&3 || gone
    finish
    proxy quit
    exec 4>&-
    wait "$proxy_pid"
    [ "$(grep -c '^synced: yes' "$dir/out")" = 3 ] || fail "the host did not catch up after a cut"
    grep '^mode: ' "$dir/out" | sort -u | grep -q -x 'mode: persist' || fail "the host was not persisting"
    [ "$(sed -n 's/^reconnects: //p' "$dir/out" | tail -1)" -ge 3 ] || fail "the host did not reconnect after each cut"
    sed -n '/^> show /,$p' "$dir/out" | masked >"$dir/follower.dump"
    same_as_fresh_load a
    ;;
  refresh-deadline)
    # The first server trickles its refresh (tests/tool/ldap/hostile_server.py: an entry every
    # 2 s, each in time for the idle probe, and never the refresh's end): the host leaves it
    # after --sync-refresh-timeout, follows the second, a real slapd, and sync-status says why.
    python3 "$src/tests/tool/ldap/hostile_server.py" sync-trickle "$dir/hostile.port" &
    proxy_pid=$!
    start_one
    for _ in $(seq 100); do [ -s "$dir/hostile.port" ] && break; sleep 0.05; done
    ua="ldap://127.0.0.1:$(cat "$dir/hostile.port")" ub=$(cat "$dir/a/ldapi.uri")
    started=$(date +%s.%N)
    follow "$ua,$ub" --sync-refresh-timeout 2 --sync-idle 3
    send "wait-sync 20" sync-status
    await '^lag_p99_us' 1
    took=$(echo "$(date +%s.%N) - $started" | bc)
    finish
    grep -q '^synced: yes' "$dir/out" || fail "the host did not follow the second server"
    grep -q "^server: $ub" "$dir/out" || fail "sync-status does not name the second server"
    grep -q '^mode: persist' "$dir/out" || fail "the second server is not followed in persist mode"
    grep -q '^last_note: .*the refresh did not end in 2 s' "$dir/out" ||
      fail "sync-status does not say why the first was left: $(grep last_note "$dir/out")"
    grep -qF "sync: lost $ua (the refresh did not end in 2 s)" "$dir/err" ||
      fail "standard error does not say why the first was left: $(cat "$dir/err")"
    # The refresh's 2 s, then the second server's refresh: well within 6 s.
    [ "$(echo "$took < 6" | bc)" = 1 ] || fail "the failover took $took s"
    echo "refresh-deadline: failover in $took s"
    ;;
  hang)
    # The first server of a pair stopped (SIGSTOP): there, but answering
    # nothing. The host probes it after --sync-idle, leaves it when the probe
    # goes unanswered for --sync-probe-timeout, goes on with the second, and
    # sees the entries added there; sync-status says why it left.
    "$pair" start "$dir/a" "$dir/b" >"$dir/uris" 2>"$dir/start.log" || { cat "$dir/start.log" >&2; fail "the pair did not start"; }
    ua=$(sed -n 1p "$dir/uris") ub=$(sed -n 2p "$dir/uris")
    export_tree a "$dir/start.ldif"
    follow "$ua,$ub" --sync-idle 1 --sync-probe-timeout 2
    send "wait-sync 20"
    await '^synced: yes' 1
    stopped=$(cat "$dir/a/slapd.pid")
    kill -STOP "$stopped"
    started=$(date +%s.%N)
    user late 9 9009 | admin b
    send "wait-sync 20" "dn-to-guid cn=late,ou=staff,o=example" sync-status
    await '^lag_p99_us' 1
    took=$(echo "$(date +%s.%N) - $started" | bc)
    kill -CONT "$stopped"
    finish
    [ "$(grep -c '^synced: yes' "$dir/out")" = 2 ] || fail "the host did not go on with B: $(tail -3 "$dir/err")"
    grep -q "guid: $(guid 9)" "$dir/out" || fail "the entry added on B is not seen"
    grep -q "^server: $ub" "$dir/out" || fail "sync-status does not name B"
    grep -q '^last_note: .*no answer for [0-9]* s' "$dir/out" || fail "sync-status does not say why A was left: $(grep last_note "$dir/out")"
    # Silent 1 s, unanswered 2 s, then B's refresh: well within 8 s.
    [ "$(echo "$took < 8" | bc)" = 1 ] || fail "the failover took $took s"
    echo "hang: failover and the entry on B seen in $took s"
    ;;
  reload)
    # The server killed (kill -9) while changes reach the host, and started
    # again from its data as it was before the host saw the last of them (as
    # a disk that had not written them leaves it): it refuses the host's cookie
    # as newer than its own state. The host reads the whole tree again (its
    # IDs kept), ends equal to a fresh load, and says so in a few lines, not
    # one per attempt.
    start_one
    follow "$(cat "$dir/a/ldapi.uri")"
    for i in $(seq 40); do user "k$i" "$((4000 + i))" "$((44000 + i))"; done | admin a
    send "wait-sync 20" "show cn=k20,ou=staff,o=example"
    await '^synced: yes' 1
    kill -9 "$(cat "$dir/a/slapd.pid")"
    for _ in $(seq 50); do [ -S "$dir/a/ldapi" ] && ! ldapwhoami -Q -Y EXTERNAL -H "$(cat "$dir/a/ldapi.uri")" >/dev/null 2>&1 && break; sleep 0.05; done
    cp -a "$dir/a/data" "$dir/a/data.before"
    "$server" restart "$dir/a" >/dev/null 2>&1 3>&- || fail "the server did not restart"
    for i in 1 2 3; do printf 'dn: cn=k%s,ou=staff,o=example,%s\nchangetype: delete\n\n' "$i" $base; done | admin a
    user k41 4041 44041 | admin a
    send "wait-sync 20"
    await '^synced: yes' 2
    # Pending: deletes one at a time, the server killed among them.
    for i in $(seq 4 30); do
      printf 'dn: cn=k%s,ou=staff,o=example,%s\nchangetype: delete\n\n' "$i" $base | admin a
      sleep 0.02
    done 2>/dev/null &
    deleter=$!
    sleep 0.2
    kill -9 "$(cat "$dir/a/slapd.pid")"
    wait "$deleter"
    rm -rf "$dir/a/data" && mv "$dir/a/data.before" "$dir/a/data"
    sleep 2  # the host finds the server gone and tries again
    "$server" restart "$dir/a" >/dev/null 2>&1 3>&- || fail "the server did not restart"
    # Before any new change (whose CSN would be newer than the cookie again).
    send "wait-sync 20" "# reloaded"
    await '^# reloaded' 1
    printf 'dn: cn=k20,ou=staff,o=example,%s\nchangetype: modify\nreplace: uidNumber\nuidNumber: 4999\n\n' $base | admin a
    send "wait-sync 30" sync-status
    await '^lag_p99_us' 1
    export_tree a "$dir/fresh.ldif"
    dump_cmds "$dir/fresh.ldif"
    cat "$dir/dump.cmds" >&3 || gone
    finish
    [ "$(grep -c '^synced: yes' "$dir/out")" = 4 ] || fail "the host did not reload: $(tail -5 "$dir/err")"
    grep -q 'refuses the cookie\|asks for a full reload' "$dir/err" || fail "the server did not refuse the cookie: $(cat "$dir/err")"
    ids=$(awk '/^> /{on = tolower($0) ~ /^> show .?cn=k20[,.]/} on && /^id: /' "$dir/out")
    [ "$(echo "$ids" | wc -l)" = 2 ] && [ "$(echo "$ids" | sort -u | wc -l)" = 1 ] ||
      fail "the reload gave an entry a new ID: $ids"
    lines=$(grep -c "sync: " "$dir/err")
    [ "$lines" -le 8 ] || fail "$lines lines of the sync on standard error: $(sort "$dir/err" | uniq -c | sort -rn | head -5)"
    sed -n '/^> show \./,$p' "$dir/out" | masked >"$dir/follower.dump"  # the dump's names are dotted
    same_as_fresh_load a
    ;;
  poll)
    # A server without a sync provider: the host says so and reads the tree
    # again every --sync-interval; a change arrives with the next poll, with
    # no wait-sync to ask for it, and wait-sync asks for a poll at once.
    ZARV_LDAP_SYNCPROV=0 "$server" start "$dir/a" >/dev/null 2>"$dir/start.log" ||
      { cat "$dir/start.log" >&2; fail "slapd did not start"; }
    export_tree a "$dir/start.ldif"
    follow "$(cat "$dir/a/ldapi.uri")" --sync-interval 1
    send sync-status
    await '^mode: ' 1
    grep -q "offers no sync provider; reading the tree again every 1 s" "$dir/err" ||
      fail "the host did not say that the server has no sync provider: $(cat "$dir/err")"
    user polled 7 7007 | admin a
    for _ in $(seq 100); do
      send "dn-to-guid cn=polled,ou=staff,o=example"
      sleep 0.1
      grep -q "guid: $(guid 7)" "$dir/out" && break
    done
    grep -q "guid: $(guid 7)" "$dir/out" || fail "the added user never arrived by polling"
    printf 'dn: cn=polled,ou=staff,o=example,%s\nchangetype: modrdn\nnewrdn: cn=moved\ndeleteoldrdn: 1\n\n' $base | admin a
    printf 'dn: cn=ada,ou=staff,o=example,%s\nchangetype: delete\n\n' $base | admin a
    send "wait-sync 20" "guid-to-dn $(guid 7)" "dn-to-guid cn=ada,ou=staff,o=example" sync-status
    await '^lag_p99_us' 2
    end_polling
    sed -n '/^> guid-to-dn/,/^>/p' "$dir/out" | grep -q 'dn: .CN=moved.OU=staff' || fail "the rename did not arrive"
    sed -n '/^> dn-to-guid cn=ada/,/^>/p' "$dir/out" | grep -q -- '-601' || fail "the delete did not arrive"
    sed -n '/^> show /,$p' "$dir/out" | masked >"$dir/follower.dump"
    same_as_fresh_load a
    ;;
  poll-limit)
    # A poll of more entries than the server gives one search of an ordinary
    # user (a size limit of 500, slapd's default), bound as that user: the
    # poll reads the tree page by page and sees every entry, the first and
    # the last the server sends alike.
    "$src/tests/tool/ldap/make_tree.sh" 700 >"$dir/tree.ldif"
    ZARV_LDAP_SYNCPROV=0 ZARV_LDAP_SIZE_LIMIT=500 "$server" start "$dir/a" "$dir/tree.ldif" >/dev/null 2>"$dir/start.log" ||
      { cat "$dir/start.log" >&2; fail "slapd did not start"; }
    export_tree a "$dir/start.ldif"
    [ "$(grep -c '^dn: ' "$dir/start.ldif")" -gt 500 ] || fail "the tree is not larger than the size limit"
    reader="$dir/a/reader.password"
    # The server refuses an unpaged search of the tree to this user.
    ldapsearch -x -H "$(cat "$dir/a/ldap.uri")" -D cn=reader,ou=accounts -y "$reader" -b $base dn >"$dir/unpaged.out" 2>&1
    grep -q '^result: 4 Size limit exceeded' "$dir/unpaged.out" || fail "the server does not limit an unpaged search: $(tail -3 "$dir/unpaged.out")"
    follow "$(cat "$dir/a/ldap.uri")" --sync-interval 1 --follow-bind-dn cn=reader,ou=accounts --follow-password-file "$reader" \
      --allow-cleartext-bind
    ou=ou=people,o=gen
    printf 'dn: cn=paged,%s,%s\nchangetype: add\nobjectClass: inetOrgPerson\nobjectClass: zarvObject\ncn: paged\nsn: paged\nzarvGUID:: %s\n\n' \
      $ou $base "$(guid 9 | tr -d - | xxd -r -p | base64)" | admin a
    printf 'dn: cn=u1,%s,%s\nchangetype: delete\n\ndn: cn=u700,%s,%s\nchangetype: modify\nreplace: description\ndescription: changed last\n\n' \
      $ou $base $ou $base | admin a
    send "wait-sync 20" "dn-to-guid cn=paged,ou=people,o=gen" "dn-to-guid cn=u1,ou=people,o=gen" sync-status
    await '^lag_p99_us' 1
    end_polling
    ! grep -q 'the poll of .* failed' "$dir/err" || fail "a poll failed: $(grep 'the poll of' "$dir/err" | head -1)"
    sed -n '/^> dn-to-guid cn=paged/,/^>/p' "$dir/out" | grep -q "guid: $(guid 9)" || fail "the added user never arrived by polling"
    sed -n '/^> dn-to-guid cn=u1,/,/^>/p' "$dir/out" | grep -q -- '-601' || fail "the delete did not arrive"
    sed -n '/^> show /,$p' "$dir/out" | masked >"$dir/follower.dump"
    same_as_fresh_load a
    [ "$(cat "$dir/fresh.count")" -gt 500 ] || fail "the fresh load holds $(cat "$dir/fresh.count") entries"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
