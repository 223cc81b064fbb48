#!/usr/bin/env python3
"""Judges the look-ups a host answered while it followed a burst of changes.

  lookups_agree.py DURING START END STABLE

DURING, START and END are transcripts holding a lookups-stop reply (readable
form): the look-up threads' outcomes while the changes arrived, and one round
of the same look-ups on a fresh load of the tree before and after the burst.
The first STABLE look-ups name entries the burst leaves alone.

A look-up may fail during the burst only as it fails on a fresh load before or
after it (an entry not there yet, or gone); a look-up of an untouched entry
answers exactly as a fresh load does, every time. Exits 1 naming each breach.
"""
import sys


def outcomes(path):
    """[(request, {outcome: count})] of the transcript's lookups-stop reply."""
    result, inside, count = [], False, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("> "):
                inside = line == "> lookups-stop"
                continue
            if not inside:
                continue
            text = line.strip()
            if text.startswith("- request: "):
                result.append((text[len("- request: "):], {}))
            elif text.startswith("- count: "):
                count = int(text[len("- count: "):])
            elif text.startswith("outcome: ") and result and count is not None:
                result[-1][1][text[len("outcome: "):]] = count
                count = None
    return result


def failed(outcome):
    return not (outcome == "0" or outcome.startswith("0 "))


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    during, start, end = (outcomes(p) for p in sys.argv[1:4])
    stable = int(sys.argv[4])
    breaches = []
    if not during or len(during) != len(start) or len(during) != len(end):
        breaches.append("the transcripts do not hold the same look-ups")
    for k, (request, seen) in enumerate(during if not breaches else []):
        fresh = set(start[k][1]) | set(end[k][1])
        if len(start[k][1]) != 1 or len(end[k][1]) != 1:
            breaches.append(f"{request}: a fresh load did not answer it once")
            continue
        if not seen:
            breaches.append(f"{request}: never sent during the burst")
        for outcome, n in seen.items():
            if k < stable and (outcome not in start[k][1] or outcome not in end[k][1]):
                breaches.append(f"{request}: {n}x '{outcome}', a fresh load answers {fresh}")
            elif failed(outcome) and outcome not in fresh:
                breaches.append(f"{request}: failed {n}x '{outcome}', a fresh load answers {fresh}")
    for b in breaches:
        print("breach: " + b, file=sys.stderr)
    sent = sum(sum(seen.values()) for _, seen in during)
    print(f"look-ups: {len(during)} requests, {sent} sent during the burst, {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
