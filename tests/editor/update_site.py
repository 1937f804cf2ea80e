#!/usr/bin/python3
"""HTTPS stand-in for the plug-in's update site in the window tests, on 127.0.0.1 only.

    update_site.py CERT KEY PORT STATUS LOG

Listens on 127.0.0.1:PORT, answers every GET with STATUS and appends the request's path to LOG,
one line per request. LOG is created (empty) once connections are accepted. Runs until killed.
"""
import http.server
import ssl
import sys


def main():
    cert, key, port, status, log = sys.argv[1:6]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(log, "a") as f:
                f.write(self.path + "\n")
            self.send_response(int(status))
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    open(log, "w").close()
    server.serve_forever()


if __name__ == "__main__":
    main()
