#!/usr/bin/env python3
"""A loopback TCP relay that cuts its connections where a test tells it to.

  cut_proxy.py SERVER_PORT PORT_FILE EVENT_LOG

Listens on a free loopback port (written to PORT_FILE) and relays every
connection to 127.0.0.1:SERVER_PORT, byte for byte, without reading what it
relays. Commands come one a line on standard input:

  cut N     the next connection (or, with some open, the oldest open one) is
            cut after N more bytes from the server: those N go through, then
            both sides are closed
  down      close every connection and refuse new ones
  up        accept again
  quit      stop

EVENT_LOG gets one line per event: "armed N" (a cut command taken), "accepted
K", "cut K after N bytes" (N from the connection's start), "closed K after N
bytes", "down", "up".
"""
import socket
import sys
import threading

lock = threading.Lock()
state = {"armed": None, "up": True, "count": 0}
open_links = {}


def event(log, text):
    with lock:
        log.write(text + "\n")
        log.flush()


class Link:
    def __init__(self, number, client, server, budget):
        self.number, self.client, self.server = number, client, server
        self.budget = budget  # bytes from the server before the cut, or None
        self.sent = 0
        self.closed = False

    def close(self):
        with lock:
            if self.closed:
                return False
            self.closed = True
            open_links.pop(self.number, None)
        for s in (self.client, self.server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()
        return True


def pump_to_server(link):
    try:
        while True:
            data = link.client.recv(65536)
            if not data:
                break
            link.server.sendall(data)
    except OSError:
        pass
    link.close()


def pump_to_client(link, log):
    try:
        while True:
            data = link.server.recv(65536)
            if not data:
                break
            with lock:
                budget, sent = link.budget, link.sent
                link.sent = sent + len(data) if budget is None else min(budget, sent + len(data))
            if budget is not None and sent + len(data) >= budget:
                link.client.sendall(data[: budget - sent])
                if link.close():
                    event(log, f"cut {link.number} after {budget} bytes")
                return
            link.client.sendall(data)
    except OSError:
        pass
    if link.close():
        event(log, f"closed {link.number} after {link.sent} bytes")


def serve(listener, server_port, log):
    while True:
        client, _ = listener.accept()
        with lock:
            up = state["up"]
        if not up:
            client.close()
            continue
        try:
            server = socket.create_connection(("127.0.0.1", server_port))
        except OSError:
            client.close()
            continue
        with lock:
            state["count"] += 1
            number = state["count"]
            budget, state["armed"] = state["armed"], None
            link = Link(number, client, server, budget)
            open_links[number] = link
        event(log, f"accepted {number}")
        threading.Thread(target=pump_to_server, args=(link,), daemon=True).start()
        threading.Thread(target=pump_to_client, args=(link, log), daemon=True).start()


def main():
    if len(sys.argv) != 4:
        print("usage: cut_proxy.py SERVER_PORT PORT_FILE EVENT_LOG", file=sys.stderr)
        return 2
    server_port = int(sys.argv[1])
    log = open(sys.argv[3], "a", encoding="utf-8")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(str(listener.getsockname()[1]))
    threading.Thread(target=serve, args=(listener, server_port, log), daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "cut" and len(words) == 2:
            with lock:
                live = [l for l in open_links.values() if not l.closed]
                if live:
                    link = min(live, key=lambda l: l.number)
                    link.budget = link.sent + int(words[1])
                else:
                    state["armed"] = int(words[1])
            event(log, f"armed {words[1]}")
        elif words[0] == "down":
            with lock:
                state["up"] = False
                links = list(open_links.values())
            for link in links:
                link.close()
            event(log, "down")
        elif words[0] == "up":
            with lock:
                state["up"] = True
            event(log, "up")
        elif words[0] == "quit":
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
