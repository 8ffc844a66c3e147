#!/usr/bin/env python3
# A loopback HTTPS server for the tests: answers every GET with 200 and the body of a file.
# Usage: https_answer.py CERT KEY BODY ; prints the port it listens on, then serves until killed.
import http.server
import ssl
import sys

cert, key, body_file = sys.argv[1:4]
with open(body_file, "rb") as f:
    body = f.read()


class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
