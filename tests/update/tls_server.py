#!/usr/bin/python3
"""HTTPS server for the update tests, on 127.0.0.1 only.

    tls_server.py CERT KEY PORT_FILE MODE

Binds a free port, writes it to PORT_FILE once it accepts connections, and answers every GET with
status MODE (a number), or, with MODE "silent", completes the TLS handshake and never answers.
Runs until killed.
"""
import http.server
import ssl
import sys
import threading


def main():
    cert, key, port_file, mode = sys.argv[1:5]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if mode == "silent":
                threading.Event().wait()
            self.send_response(int(mode))
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
