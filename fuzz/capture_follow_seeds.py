#!/usr/bin/env python3
"""Writes the seeds of the follow loop's fuzz target (fuzz/corpus/follow_loop/) from what a real
slapd sends: a throw-away server (scripts/ldap-server.sh) seeded with the example tree, searched
by ldapsearch through a relay that keeps every byte the server sends back.

  fuzz/capture_follow_seeds.py [TOOLS_DIR]   (TOOLS_DIR: where zarvns-ldif-to-ldap is built,
                                              default build/default)

Each seed is one byte of flags (1: the root DSE offers content synchronisation, 0: it does not,
and the follower polls) and then the server's messages of the searches, as they came (the bind's
answer left out):
  sync_refresh_persist  a refresh from scratch, then an add, a modification, a rename and a
                        delete while the search persists
  sync_refresh_only     a refresh from scratch that ends with the search's result
  sync_resume           a refresh from the server's state before those changes (a cookie)
  poll_pages            a paged search of the tree, three entries a page
Run it again after a change to the example tree or to the server's set-up; the files are kept in
the repository.
"""
import io
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "tool", "ldap"))
from tap_relay import pump  # noqa: E402  (relays one way, keeping what it relays)
SERVER = os.path.join(ROOT, "scripts", "ldap-server.sh")
BASE = "dc=zarvns"


class Relay:
    """A loopback relay to the server's port keeping what the server sends, by connection."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.received = []
        self.discard = open(os.devnull, "wb")
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.server_port))
            kept = io.BytesIO()
            self.received.append(kept)
            threading.Thread(target=pump, args=(client, server, self.discard), daemon=True).start()
            threading.Thread(target=pump, args=(server, client, kept), daemon=True).start()


def messages(stream):
    """The LDAP messages of a byte stream: (message ID, the message's bytes)."""
    out, i = [], 0
    while i + 2 <= len(stream):
        n, at = stream[i + 1], i + 2
        if n & 0x80:
            n, at = int.from_bytes(stream[at:at + (n & 0x7F)], "big"), at + (n & 0x7F)
        end = at + n
        if stream[i] != 0x30 or end > len(stream) or stream[at] != 0x02:
            break
        out.append((int.from_bytes(stream[at + 2:at + 2 + stream[at + 1]], "big"), stream[i:end]))
        i = end
    return out


def main():
    tools = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "default"))
    env = dict(os.environ, ZARV_TOOLS_DIR=tools)
    work = tempfile.mkdtemp(prefix="zarv-seeds-")
    srv = os.path.join(work, "srv")
    subprocess.run([SERVER, "start", srv], env=env, check=True, capture_output=True)
    try:
        reader = subprocess.run([SERVER, "reader-args", srv], capture_output=True, text=True,
                                check=True).stdout.split()[2:]  # without -H URI
        admin = subprocess.run([SERVER, "admin-args", srv], capture_output=True, text=True,
                               check=True).stdout.split()
        tcp = open(os.path.join(srv, "ldap.uri")).read().strip()
        relay = Relay(int(tcp.rsplit(":", 1)[1]))
        search = ["ldapsearch", "-LLL", "-H", "ldap://127.0.0.1:%d" % relay.port] + reader + \
                 ["-b", BASE]
        attrs = ["(objectClass=*)", "*", "entryCSN", "entryUUID"]

        def change(ldif):
            subprocess.run(["ldapmodify"] + admin, input=ldif, text=True, check=True,
                           capture_output=True)

        context = subprocess.run(["ldapsearch", "-LLL"] + admin + ["-b", BASE, "-s", "base",
                                 "contextCSN"], capture_output=True, text=True, check=True).stdout
        csn = [l.split(": ", 1)[1] for l in context.splitlines() if l.startswith("contextCSN: ")][0]

        persist = subprocess.Popen(search + ["-E", "!sync=rp"] + attrs, stdout=subprocess.DEVNULL)
        time.sleep(1)
        change("dn: cn=zoe,ou=staff,o=example,%s\nchangetype: add\nobjectClass: inetOrgPerson\n"
               "cn: zoe\nsn: zoe\n\n" % BASE)
        change("dn: cn=zoe,ou=staff,o=example,%s\nchangetype: modify\nreplace: description\n"
               "description: new\n\n" % BASE)
        change("dn: cn=zoe,ou=staff,o=example,%s\nchangetype: modrdn\nnewrdn: cn=zed\n"
               "deleteoldrdn: 1\n\n" % BASE)
        change("dn: cn=zed,ou=staff,o=example,%s\nchangetype: delete\n\n" % BASE)
        time.sleep(1)
        persist.terminate()
        persist.wait()
        subprocess.run(search + ["-E", "!sync=ro"] + attrs, stdout=subprocess.DEVNULL, check=True)
        subprocess.run(search + ["-E", "!sync=ro/rid=000,csn=" + csn] + attrs,
                       stdout=subprocess.DEVNULL, check=True)
        subprocess.run(search + ["-E", "pr=3/noprompt"] + attrs, stdout=subprocess.DEVNULL,
                       check=True)
        time.sleep(0.5)
        folder = os.path.join(HERE, "corpus", "follow_loop")
        os.makedirs(folder, exist_ok=True)
        names = [("sync_refresh_persist", 1), ("sync_refresh_only", 1), ("sync_resume", 1),
                 ("poll_pages", 0)]
        for (name, flags), stream in zip(names, relay.received):
            body = b"".join(m for msgid, m in messages(stream.getvalue()) if msgid != 1)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes([flags]) + body)
            print("%s: %d bytes" % (name, len(body) + 1))
    finally:
        subprocess.run([SERVER, "stop", srv], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


main()
