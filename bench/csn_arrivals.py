#!/usr/bin/env python3
"""When each change reached a directory client, against when it was made.

  ldapsearch ... -E '!sync=rp' entryCSN | csn_arrivals.py SINCE

Reads the LDIF a persistent content-synchronisation search prints (line
buffered: stdbuf -oL ldapsearch ...) and stamps each entryCSN line as it
arrives. A CSN names the time the server that made the change accepted it, so
arrival minus CSN time is the change's latency to this client. Changes up to
SINCE (a CSN: the server's contextCSN before the changes) are the refresh's
and are left out. At the end of the input, prints the count, median and 99th percentile in
milliseconds.
"""
import calendar
import sys
import time


def csn_time(csn):
    """Seconds since the epoch of a CSN's "YYYYmmddHHMMSS.ffffffZ" part."""
    whole, _, rest = csn.partition(".")
    micros = int(rest[:6]) if rest[:6].isdigit() else 0
    return calendar.timegm(time.strptime(whole, "%Y%m%d%H%M%S")) + micros / 1e6


def main():
    if len(sys.argv) != 2:
        print("usage: csn_arrivals.py SINCE", file=sys.stderr)
        return 2
    since = sys.argv[1]
    lags = []
    for line in iter(sys.stdin.readline, ""):
        if not line.startswith("entryCSN: "):
            continue
        now = time.time()
        csn = line[len("entryCSN: "):].strip()
        if csn <= since:
            continue
        lags.append((now - csn_time(csn)) * 1000)
    lags.sort()
    if not lags:
        print("0 - -")
        return 1
    median = lags[len(lags) // 2]
    p99 = lags[min(len(lags) - 1, len(lags) * 99 // 100)]
    print(f"{len(lags)} {median:.2f} {p99:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
