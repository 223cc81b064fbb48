#!/usr/bin/env python3
"""Writes a directory of N generated users as LDIF for zarvns-host, and a
script of look-ups on it.

    make_tree.py USERS > tree.ldif
    make_tree.py USERS --script LINES > lookups.cmds

The users are spread over organisational units of 1,000 users each; every
user has a GUID and a uidNumber. The script cycles through guid-to-uid,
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


def tree(users, out):
    w = out.write
    w("version: 1\n\ndn:\ntreeName: BENCH\n\n")
    w("dn: o=bench\nobjectClass: organization\nGUID: 10000000-0000-4000-8000-000000000001\n\n")
    w("dn: cn=SRV1,o=bench\nobjectClass: Server\n"
      "GUID: 10000000-0000-4000-8000-000000000002\nhostServer: TRUE\n\n")
    for n in range(users):
        if n % PER_OU == 0:
            w("dn: ou=unit%d,o=bench\nobjectClass: organizationalUnit\n"
              "GUID: 30000000-0000-4000-8000-%012x\n\n" % (n // PER_OU, n // PER_OU))
        w("dn: %s\nobjectClass: inetOrgPerson\nGUID: %s\nuidNumber: %d\n\n" % (user_dn(n), guid(n), 10000 + n))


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
    a = p.parse_args()
    if a.users < 1:
        p.error("USERS must be at least 1")
    if a.script is not None:
        script(a.users, a.script, sys.stdout)
    else:
        tree(a.users, sys.stdout)


if __name__ == "__main__":
    main()
