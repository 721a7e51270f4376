#!/usr/bin/env python3
"""Receives the test pages' reports on loopback: every POST /<what> appends one line
"<what> <json body>" to the file named on the command line. GET /foreign.js answers a script
that marks itself as run: a script of a foreign origin the policy must refuse. Prints the
chosen port."""
import http.server
import sys


class Receiver(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('content-length', 0)))
        with open(sys.argv[1], 'a', encoding='utf-8') as out:
            out.write(self.path.lstrip('/') + ' ' + body.decode('utf-8', 'replace') + '\n')
        self.send_response(204)
        self.send_header('Access-Control-Allow-Origin', '*')
        self.end_headers()

    def do_GET(self):
        body = b'globalThis.foreignRan = true;\n'
        self.send_response(200 if self.path == '/foreign.js' else 404)
        self.send_header('Content-Type', 'text/javascript')
        self.send_header('Access-Control-Allow-Origin', '*')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), Receiver)
print(server.server_address[1], flush=True)
server.serve_forever()
