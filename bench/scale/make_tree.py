#!/usr/bin/env python3
"""Writes a directory of N generated users as LDIF for zarvns-host, and a
script of look-ups on it.

    make_tree.py USERS > tree.ldif
    make_tree.py USERS --script LINES > lookups.cmds
    make_tree.py USERS --full > tree.ldif

The users are spread over organisational units of 1,000 users each; every
user has a GUID and a uidNumber. With --full each user also carries the
attributes of a directory of people in use (names, several mail addresses and
telephone numbers, an address, long descriptions): about 1,750 bytes of LDIF
a user, as the exports the tool is measured against. The script cycles through guid-to-uid,
uid-to-guid, dn-to-guid, guid-to-dn and dn-to-id on users spread over the
whole tree.
"""
import argparse
import sys

PER_OU = 1000


def guid(n):
    return "20000000-0000-4000-8000-%012x" % n


def user_dn(n):
    return "cn=u%d,ou=unit%d,o=bench" % (n, n // PER_OU)


WORDS = ("north", "harbour", "ledger", "quartz", "meadow", "signal", "copper", "lantern",
         "orchard", "vessel", "granite", "willow", "beacon", "summit", "cobalt", "thistle")


def words(n, count):
    """count words, the same for the same n and count."""
    return " ".join(WORDS[(n * 7 + i * 13 + (n >> (i % 5))) % len(WORDS)] for i in range(count))


def person(n):
    """The attributes of a user of a directory in use: multi-valued, ~1,650 bytes."""
    first, last = WORDS[n % 16].capitalize(), WORDS[(n // 16) % 16].capitalize()
    lines = ["cn: u%d" % n, "cn: %s %s %d" % (first, last, n), "sn: %s" % last,
             "givenName: %s" % first, "displayName: %s %s (%d)" % (first, last, n),
             "uid: user%d" % n, "employeeNumber: E%07d" % n,
             "departmentNumber: %d" % (n % 97), "title: %s" % words(n, 3),
             "roomNumber: %d-%03d" % (n % 9, n % 1000)]
    for i, domain in enumerate(("example.org", "mail.example.org", "lists.example.net")):
        lines.append("mail: %s.%s.%d.%d@%s" % (first.lower(), last.lower(), n, i, domain))
    for i in range(3):
        lines.append("telephoneNumber: +1 555 %03d %04d" % ((n + i) % 1000, (n * 3 + i) % 10000))
    lines += ["mobile: +1 555 %07d" % (n % 10000000),
              "street: %d %s Street" % (n % 400, WORDS[n % 11].capitalize()),
              "l: %s" % WORDS[n % 13].capitalize(), "st: %s" % WORDS[n % 7][:2].upper(),
              "postalCode: %05d" % (n % 100000),
              "postalAddress: %s$%d %s Street$%s" % (words(n, 2), n % 400, WORDS[n % 11], WORDS[n % 13])]
    for i in range(3):
        lines.append("description: %s" % words(n + i, 41))
    lines += ["labeledURI: https://people.example.org/%d profile" % n,
              "labeledURI: https://wiki.example.org/User:%d wiki" % n]
    return "\n".join(lines) + "\n"


def tree(users, out, full=False):
    w = out.write
    w("version: 1\n\ndn:\ntreeName: BENCH\n\n")
    w("dn: o=bench\nobjectClass: organization\nGUID: 10000000-0000-4000-8000-000000000001\n\n")
    w("dn: cn=SRV1,o=bench\nobjectClass: Server\n"
      "GUID: 10000000-0000-4000-8000-000000000002\nhostServer: TRUE\n\n")
    for n in range(users):
        if n % PER_OU == 0:
            w("dn: ou=unit%d,o=bench\nobjectClass: organizationalUnit\n"
              "GUID: 30000000-0000-4000-8000-%012x\n\n" % (n // PER_OU, n // PER_OU))
        w("dn: %s\nobjectClass: inetOrgPerson\nGUID: %s\nuidNumber: %d\n" % (user_dn(n), guid(n), 10000 + n))
        w((person(n) if full else "") + "\n")


def script(users, lines, out):
    step = max(1, users // 997)  # a prime stride spreads the users over the tree
    for i in range(lines):
        n = (i * step * 7919) % users
        kind = i % 5
        if kind == 0:
            out.write("guid-to-uid %s\n" % guid(n))
        elif kind == 1:
            out.write("uid-to-guid %d\n" % (10000 + n))
        elif kind == 2:
            out.write("dn-to-guid %s\n" % user_dn(n))
        elif kind == 3:
            out.write("guid-to-dn %s\n" % guid(n))
        else:
            out.write("dn-to-id %s\n" % user_dn(n))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("users", type=int)
    p.add_argument("--script", type=int, metavar="LINES", help="write a script of LINES look-ups")
    p.add_argument("--full", action="store_true", help="users with the attributes of people")
    a = p.parse_args()
    if a.users < 1:
        p.error("USERS must be at least 1")
    if a.script is not None:
        script(a.users, a.script, sys.stdout)
    else:
        tree(a.users, sys.stdout, a.full)


if __name__ == "__main__":
    main()
