"""A small HTTPS server on loopback for the update-check tests.

Usage: tls_server.py CERT KEY ROUTES LOG
Binds 127.0.0.1 on a free port, prints the port on one line and serves until
terminated or until its standard input ends. ROUTES is a JSON file, read again for every request:
  {"/path": {"status": 200, "body": "...", "headers": {"Name": "value"},
             "stall": "headers" | "body" (optional)}}
"stall": "headers" sends nothing after the request; "body" sends the headers
and half of the body; both then hold the connection until the client leaves.
Unknown paths answer 404. Every request line and its headers are appended to
LOG as one JSON object per line.
"""
import json
import os
import socket
import socketserver
import ssl
import sys
import threading

CERT, KEY, ROUTES, LOG = sys.argv[1:5]
CTX = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
CTX.load_cert_chain(CERT, KEY)
LOG_LOCK = threading.Lock()
HOLD_SECONDS = 60


def hold_until_client_leaves(conn):
    conn.settimeout(HOLD_SECONDS)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk or len(data) > 65536:
            return None
        data += chunk
    return data.split(b"\r\n\r\n", 1)[0].decode("latin-1")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            conn = CTX.wrap_socket(self.request, server_side=True)
        except OSError:
            return  # the client refused the certificate or left
        try:
            self.serve(conn)
        except OSError:
            pass
        finally:
            conn.close()

    def serve(self, conn):
        conn.settimeout(HOLD_SECONDS)
        head = read_head(conn)
        if head is None:
            return
        lines = head.split("\r\n")
        method, path, _ = lines[0].split(" ", 2)
        headers = [line.split(":", 1)[0] for line in lines[1:] if ":" in line]
        with LOG_LOCK, open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": method, "path": path, "headers": headers}) + "\n")
        with open(ROUTES, encoding="utf-8") as f:
            route = json.load(f).get(path, {"status": 404, "body": "not found"})
        if route.get("stall") == "headers":
            hold_until_client_leaves(conn)
            return
        body = route.get("body", "").encode("utf-8")
        out = "HTTP/1.1 %d Reply\r\n" % route.get("status", 200)
        headers_out = route.get("headers", [])
        if isinstance(headers_out, dict):
            headers_out = headers_out.items()
        for name, value in headers_out:
            out += "%s: %s\r\n" % (name, value)
        out += "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
        if route.get("stall") == "body":
            conn.sendall(out.encode("latin-1") + body[: len(body) // 2])
            hold_until_client_leaves(conn)
            return
        conn.sendall(out.encode("latin-1") + body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def exit_when_parent_goes():
    # The parent holds the other end of stdin; EOF means it ended, crashed or not.
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=exit_when_parent_goes, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
