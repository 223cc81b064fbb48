#!/usr/bin/env python3
"""A loopback TCP relay that keeps every byte it relays, both ways.

  tap_relay.py SERVER_PORT PORT_FILE CAPTURE

Listens on a free loopback port (written to PORT_FILE) and relays every
connection to 127.0.0.1:SERVER_PORT. Every byte in either direction is
appended to CAPTURE, and CAPTURE.conns gets one line per connection accepted,
so that a test can look for a secret in what crossed the wire, or see that no
connection was made at all. Runs until killed.
"""
import socket
import sys
import threading

lock = threading.Lock()


def pump(src, dst, capture):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            with lock:
                capture.write(data)
                capture.flush()
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    server_port, port_file, capture_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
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
        for a, b in ((client, server), (server, client)):
            threading.Thread(target=pump, args=(a, b, capture), daemon=True).start()


if __name__ == "__main__":
    main()
