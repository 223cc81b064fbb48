#!/usr/bin/env python3
"""A loopback TCP relay that keeps every byte it relays, both ways.

  tap_relay.py SERVER_PORT PORT_FILE CAPTURE [HOLD_TAG SECONDS]

Listens on a free loopback port (written to PORT_FILE) and relays every
connection to 127.0.0.1:SERVER_PORT. Every byte in either direction is
appended to CAPTURE, and CAPTURE.conns gets one line per connection accepted,
so that a test can look for a secret in what crossed the wire, or see that no
connection was made at all. With HOLD_TAG (an LDAP operation's tag, as 0x67 for
a modify's answer), each message of the server with that tag is relayed
SECONDS late, the others at once: a server slow to answer one kind of request.
Runs until killed.
"""
import socket
import sys
import threading

lock = threading.Lock()


def pump(src, dst, capture, forward=None):
    """Relays src to dst, keeping every byte; `forward` (default: dst.sendall) sends them on."""
    forward = forward or dst.sendall
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            with lock:
                capture.write(data)
                capture.flush()
            forward(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def holder(dst, tag, seconds):
    """A forward for pump that sends whole LDAP messages to dst, each whose operation has `tag`
    `seconds` late, the others at once."""
    sending = threading.Lock()
    pending = bytearray()

    def send(message):
        with sending:
            try:
                dst.sendall(message)
            except OSError:
                pass

    def forward(data):
        pending.extend(data)
        # SEQUENCE { messageID INTEGER, operation ... }, its length in the short or long form
        while len(pending) >= 2:
            n, at = pending[1], 2
            if n & 0x80:
                at += n & 0x7F
                n = int.from_bytes(pending[2:at], "big")
            if len(pending) < at + n:
                return
            message = bytes(pending[:at + n])
            del pending[:at + n]
            if message[at + 2 + message[at + 1]] == tag:
                threading.Timer(seconds, send, (message,)).start()
            else:
                send(message)

    return forward


def main():
    server_port, port_file, capture_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    hold = (int(sys.argv[4], 0), float(sys.argv[5])) if len(sys.argv) > 5 else None
    capture = open(capture_path, "ab")
    conns = open(capture_path + ".conns", "a")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    while True:
        client, _ = listener.accept()
        conns.write("accepted\n")
        conns.flush()
        server = socket.create_connection(("127.0.0.1", server_port))
        forward = holder(client, *hold) if hold else None
        threading.Thread(target=pump, args=(client, server, capture), daemon=True).start()
        threading.Thread(target=pump, args=(server, client, capture, forward),
                         daemon=True).start()


if __name__ == "__main__":
    main()
