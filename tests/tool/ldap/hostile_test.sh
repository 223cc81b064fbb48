#!/usr/bin/env bash
# zarvns-host against a scripted hostile server on loopback (hostile_server.py): each case ends
# within its deadline with a message naming the server and what it sent, a failure status, never
# a signal.
#   hostile_test.sh CASE HOST SOURCE_DIR WORK_DIR
set -uo pipefail
case_name=$1 host=$2 src=$3 work=$4
dir="$work/$case_name"
rm -rf "$dir"
mkdir -p "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }
python3 "$src/tests/tool/ldap/hostile_server.py" "$case_name" "$dir/port" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.05; done
uri="ldap://127.0.0.1:$(cat "$dir/port")"
case $case_name in
  endless-idsets)
    # A server that sends sync ID sets without end is left when they pass their bound in one
    # refresh, said once, and tried again as a lost one is.
    timeout 3 "$host" --directory "$src/examples/tree.ldif" --follow "$uri" --follow-base dc=zarvns \
      sync-status >"$dir/out" 2>"$dir/err"
    rc=$?
    [ $rc -eq 124 ] || { cat "$dir/err" >&2; fail "ended with status $rc, not by the timeout (a signal?)"; }
    grep -qF "sync: lost $uri (it sent more than 10000 sync ID sets in one refresh)" "$dir/err" ||
      { tail -5 "$dir/err" >&2; fail "no message naming the server and what it sent"; }
    [ "$(grep -c "sync ID sets" "$dir/err")" -eq 1 ] || fail "the refusal is said more than once"
    [ "$(wc -l <"$dir/port.conns")" -ge 2 ] || fail "the follower did not connect again"
    ;;
  split)
    # An entry sent in two parts a second apart (the reads in between given up) is read whole.
    timeout 10 "$host" --ldap "$uri" --base dc=zarvns --ldif entries >"$dir/out" 2>"$dir/err"
    rc=$?
    [ $rc -eq 0 ] || { cat "$dir/err" >&2; fail "status $rc, not 0"; }
    grep -qx "dn: CN=u1" "$dir/out" || { cat "$dir/out" >&2; fail "the entry sent in two parts was not read"; }
    ;;
  sync-half)
    # A server that stops in the middle of a refresh entry is left once the probe goes
    # unanswered (--sync-idle plus --sync-probe-timeout) and tried again.
    timeout 5 "$host" --directory "$src/examples/tree.ldif" --follow "$uri" --follow-base dc=zarvns \
      --sync-idle 1 --sync-probe-timeout 1 sync-status >"$dir/out" 2>"$dir/err"
    rc=$?
    [ $rc -eq 124 ] || { cat "$dir/err" >&2; fail "ended with status $rc, not by the timeout (a signal?)"; }
    grep -qF "sync: lost $uri (no answer for 2 s)" "$dir/err" ||
      { cat "$dir/err" >&2; fail "the server was not left within --sync-idle plus --sync-probe-timeout"; }
    [ "$(wc -l <"$dir/port.conns")" -ge 2 ] || fail "the follower did not connect again"
    ;;
  sync-state-novalue | sync-done-empty)
    # The follower meets the message in its sync search: it drops the connection and tries
    # again, as for a lost server. (The host waits for a first refresh before its first
    # command, so the run is ended from outside.)
    timeout 4 "$host" --directory "$src/examples/tree.ldif" --follow "$uri" --follow-base dc=zarvns \
      sync-status >"$dir/out" 2>"$dir/err"
    rc=$?
    [ $rc -eq 124 ] || { cat "$dir/err" >&2; fail "ended with status $rc, not by the timeout (a signal?)"; }
    expect="broke the protocol: a sync (state control without a value|done control with an empty value)"
    grep -qE "$uri broke the protocol" "$dir/err" || { cat "$dir/err" >&2; fail "no message naming the server"; }
    grep -qE "$expect" "$dir/err" || { cat "$dir/err" >&2; fail "the message does not say what was sent"; }
    [ "$(wc -l <"$dir/port.conns")" -ge 2 ] || fail "the follower did not connect again"
    ;;
  *)
    options=()
    expect=
    limit=10
    case $case_name in
      paged-empty) expect="a paged-results control with an empty value" ;;
      huge-entry) expect="larger than 4096 bytes"; options=(--max-message-size 4096) ;;
      endless-references) expect="more than 1000 search references" ;;
      endless-pages) expect="more than 100 empty pages in a row" ;;
      trickle) expect="the server sent no end of the search within its deadline of 2 s"; options=(--tree-deadline 2) ;;
      half) expect="the server sent no end of the search within its deadline of 3 s"; options=(--tree-deadline 3) limit=6 ;;
      *) fail "unknown case $case_name" ;;
    esac
    start=$(date +%s)
    timeout 20 "$host" --ldap "$uri" --base dc=zarvns "${options[@]}" check >"$dir/out" 2>"$dir/err"
    rc=$?
    [ $rc -eq 2 ] || { cat "$dir/err" >&2; fail "status $rc, not 2 (124: it did not end; above 128: a signal)"; }
    grep -qF "$uri" "$dir/err" || { cat "$dir/err" >&2; fail "the server is not named"; }
    grep -qF "$expect" "$dir/err" || { cat "$dir/err" >&2; fail "the message does not say '$expect'"; }
    [ $(($(date +%s) - start)) -le $limit ] || fail "took $(($(date +%s) - start)) s"
    [ -s "$dir/out" ] && fail "something was served"
    # Each reference is said once, however often it comes.
    if [ "$case_name" = endless-references ]; then
      [ "$(grep -c "a search reference to ldap://127.0.0.1:9/dc=elsewhere: left out" "$dir/err")" = 1 ] ||
        { head -5 "$dir/err" >&2; fail "the reference is not said once"; }
    fi
    ;;
esac
echo "PASS: $case_name"
