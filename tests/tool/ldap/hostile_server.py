#!/usr/bin/env python3
"""A scripted LDAP server on loopback that answers searches with what a hostile or broken
server would send, to see that the tool refuses it without crashing or hanging.

  hostile_server.py MODE PORT_FILE

Listens on a free loopback port (written to PORT_FILE; PORT_FILE.conns gets a line per
connection). Every bind succeeds; a search of the root DSE says the server offers content
synchronisation and paged results. Any other search is answered as MODE says:

  sync-state-novalue  an entry whose sync state control has no value
  sync-done-empty     a search result whose sync done control has an empty value
  paged-empty         a search result whose paged-results control has an empty value
  huge-entry          a message that announces 128 MiB, then nothing more
  half                the first half of an entry (its length saying more follows), then
                      nothing more, the connection kept open
  sync-half           the same with a sync search's refresh entry
  split               the base entry and the first half of a child, the rest a second later,
                      then the search's end: a whole tree, however slowly sent
  endless-references  search references without end
  endless-pages       empty pages, each with a fresh cookie, without end
  trickle             one entry every half second, without end
  endless-idsets      sync info messages (syncIdSet, each naming one UUID) without end
  sync-trickle        a sync search's refresh entries (each with its sync state control), one
                      every two seconds, without end

The BER is written by hand here: this is the peer under test's control, not the tool.
"""
import os
import socket
import sys
import threading
import time

SYNC_STATE = b"1.3.6.1.4.1.4203.1.9.1.2"
SYNC_DONE = b"1.3.6.1.4.1.4203.1.9.1.3"
SYNC_REQUEST = b"1.3.6.1.4.1.4203.1.9.1.1"
SYNC_INFO = b"1.3.6.1.4.1.4203.1.9.1.4"
PAGED = b"1.2.840.113556.1.4.319"


def length(n):
    if n < 128:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, body):
    return bytes([tag]) + length(len(body)) + body


def octets(b):
    return tlv(0x04, b)


def integer(n):
    return tlv(0x02, n.to_bytes(max(1, (n.bit_length() + 8) // 8), "big"))


def message(msgid, op, controls=b""):
    return tlv(0x30, integer(msgid) + op + (tlv(0xA0, controls) if controls else b""))


def control(oid, value=None):
    return tlv(0x30, octets(oid) + (octets(value) if value is not None else b""))


def result(tag, code=0):
    return tlv(tag, tlv(0x0A, bytes([code])) + octets(b"") + octets(b""))


def entry(dn, attrs):
    body = b"".join(tlv(0x30, octets(a) + tlv(0x31, b"".join(octets(v) for v in vs)))
                    for a, vs in attrs)
    return tlv(0x64, octets(dn) + tlv(0x30, body))


def sync_state_add(uuid):
    """A sync state control saying the entry is added."""
    return control(SYNC_STATE, tlv(0x30, tlv(0x0A, b"\x01") + octets(uuid)))


def read_message(sock):
    """One request: (message ID, operation tag, operation body), or None at the end."""
    def exact(n):
        data = b""
        while len(data) < n:
            more = sock.recv(n - len(data))
            if not more:
                raise EOFError
            data += more
        return data

    def read_len():
        first = exact(1)[0]
        if first < 128:
            return first
        return int.from_bytes(exact(first & 0x7F), "big")

    try:
        if exact(1)[0] != 0x30:
            return None
        body = exact(read_len())
    except (EOFError, OSError):
        return None
    # messageID, then the operation
    i = 1
    n = body[i]
    i += 1
    msgid = int.from_bytes(body[i:i + n], "big")
    i += n
    tag = body[i]
    i += 1
    first = body[i]
    i += 1
    if first >= 128:
        k = first & 0x7F
        oplen = int.from_bytes(body[i:i + k], "big")
        i += k
    else:
        oplen = first
    return msgid, tag, body[i:i + oplen]


def search_base(op):
    # baseObject is the first field of a SearchRequest
    n = op[1]
    return op[2:2 + n]


def serve(sock, mode):
    try:
        while True:
            got = read_message(sock)
            if got is None:
                return
            msgid, tag, op = got
            if tag == 0x60:  # bind
                sock.sendall(message(msgid, result(0x61)))
            elif tag == 0x63 and search_base(op) == b"":  # the root DSE
                dse = entry(b"", [(b"supportedControl", [SYNC_REQUEST, PAGED]),
                                  (b"objectClass", [b"top"])])
                sock.sendall(message(msgid, dse) + message(msgid, result(0x65)))
            elif tag == 0x63:
                answer(sock, msgid, mode)
            elif tag == 0x42:  # unbind
                return
    except OSError:
        pass
    finally:
        sock.close()


def answer(sock, msgid, mode):
    base = b"dc=zarvns"
    person = [(b"objectClass", [b"organization"]), (b"o", [b"x"])]
    if mode == "sync-state-novalue":
        sock.sendall(message(msgid, entry(base, person), control(SYNC_STATE)))
    elif mode == "sync-done-empty":
        sock.sendall(message(msgid, result(0x65), control(SYNC_DONE, b"")))
    elif mode == "paged-empty":
        sock.sendall(message(msgid, entry(base, person)) +
                     message(msgid, result(0x65), control(PAGED, b"")))
    elif mode == "huge-entry":
        sock.sendall(b"\x30\x84\x08\x00\x00\x00" + integer(msgid))
        time.sleep(30)
    elif mode in ("half", "sync-half"):
        whole = message(msgid, entry(base, person),
                        sync_state_add(os.urandom(16)) if mode == "sync-half" else b"")
        sock.sendall(whole[:len(whole) // 2])
        time.sleep(30)
    elif mode == "split":
        first = message(msgid, entry(base, person))
        child = message(msgid, entry(b"cn=u1,dc=zarvns", [(b"objectClass", [b"device"]),
                                                          (b"cn", [b"u1"])]))
        sock.sendall(first + child[:len(child) // 2])
        time.sleep(1)
        sock.sendall(child[len(child) // 2:] + message(msgid, result(0x65)))
    elif mode == "endless-references":
        ref = message(msgid, tlv(0x73, octets(b"ldap://127.0.0.1:9/dc=elsewhere")))
        while True:
            sock.sendall(ref * 64)
    elif mode == "endless-pages":
        cookie = os.urandom(8)
        sock.sendall(message(msgid, result(0x65),
                             control(PAGED, tlv(0x30, integer(0) + octets(cookie)))))
    elif mode == "endless-idsets":
        # IntermediateResponse: responseName [0], responseValue [1] a syncIdSet [3] of one UUID
        info = tlv(0x79, tlv(0x80, SYNC_INFO) +
                   tlv(0x81, tlv(0xA3, tlv(0x31, octets(os.urandom(16))))))
        while True:
            sock.sendall(message(msgid, info) * 256)
    elif mode in ("trickle", "sync-trickle"):
        sync = mode == "sync-trickle"
        n = 0
        while True:
            n += 1
            dn = b"cn=u%d,dc=zarvns" % n
            sock.sendall(message(msgid, entry(dn, [(b"objectClass", [b"device"]),
                                                   (b"cn", [b"u%d" % n])]),
                                 sync_state_add(os.urandom(16)) if sync else b""))
            time.sleep(2 if sync else 0.5)


def main():
    mode, port_file = sys.argv[1], sys.argv[2]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    conns = open(port_file + ".conns", "a")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    # Bounded: the server stops by itself after a minute.
    listener.settimeout(60)
    while True:
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            return
        conns.write("accepted\n")
        conns.flush()
        threading.Thread(target=serve, args=(sock, mode), daemon=True).start()


main()
