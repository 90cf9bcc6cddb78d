#!/usr/bin/env python3
"""A small HTTP server for the CDDB and HTTP client tests.

Listens on 127.0.0.1 at a port the system picks and prints "PORT <n>" on its
first line of output. Every request line goes to the log file, one a line.
Replies follow the rules file (JSON, read afresh at every request): a list of
rules, the first whose "match" text occurs in the request target answers:
  status, body, repeat (the body that many times), contentType, charset
  (the codec the body is sent in, UTF-8 by default), delay
  (seconds before answering) and mode: "normal", "drop" (close without a
  reply), "partial" (announce the whole body, send a part, close) or
  "drip" (announce the whole body, then send it one byte a second).
Without a matching rule the reply is an HTML 404 page.
"""

import argparse
import json
import socketserver
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(self.server.log, "a", encoding="utf-8") as log:
            log.write(self.requestline + "\n")
        try:
            with open(self.server.rules, encoding="utf-8") as f:
                rules = json.load(f)
        except (OSError, ValueError):
            rules = []
        rule = next((r for r in rules if r.get("match", "") in self.path), None)
        if rule is None:
            body = b"<html><head><title>404 Not Found</title></head><body>Not Found</body></html>"
            self.reply(404, body, "text/html")
            return
        time.sleep(float(rule.get("delay", 0)))
        body = rule.get("body", "").encode(rule.get("charset", "utf-8")) * int(rule.get("repeat", 1))
        mode = rule.get("mode", "normal")
        if mode == "drop":
            self.close_connection = True
            return
        if mode == "partial":
            self.send_response(int(rule.get("status", 200)))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "drip":
            self.send_response(int(rule.get("status", 200)))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(1)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        self.reply(int(rule.get("status", 200)), body, rule.get("contentType", "text/plain"))

    def reply(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rules", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    socketserver.TCPServer.allow_reuse_address = True
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.rules = args.rules
    server.log = args.log
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
