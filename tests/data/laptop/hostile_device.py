#!/usr/bin/python3
# A device gone bad, for the laptop's tests: it answers on 127.0.0.1 with a
# certificate of its own and misbehaves as MODE says. It prints its port and
# its certificate's SHA-256, then serves until it is killed.
#
#   endless  /v1/info answers a body that never ends
#   circles  /v1/assets gives a next cursor that leads back to the first page
#   controls /v1/info names the device with terminal control characters
import hashlib
import http.server
import json
import ssl
import subprocess
import sys
import tempfile

mode = sys.argv[1]
folder = tempfile.mkdtemp(prefix="hostile-device-")
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem", "-subj", "/CN=hostile", "-days", "1"],
               check=True, capture_output=True)
der = ssl.PEM_cert_to_DER_cert(open(folder + "/cert.pem").read())
fingerprint = hashlib.sha256(der).hexdigest()
name = "Bad\x1b[2J\x1b]0;owned\x07Device" if mode == "controls" else "Hostile"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/v1/info"):
            if mode == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                chunk = b" " * 65536
                try:
                    while True:
                        self.wfile.write(chunk)
                except OSError:
                    return
            self.answer({"name": name, "fingerprint": fingerprint, "deviceId": "hostile-device", "v": 1})
        elif self.path.startswith("/v1/assets"):
            page = 1 if "after=p1" in self.path else 0
            asset = {"id": "A%d" % page, "created": "2024-05-01T10:00:00Z", "modified": "2024-05-01T10:00:00Z",
                     "resources": [{"rid": "photo", "name": "IMG_%d.JPG" % page, "size": 10}]}
            self.answer({"assets": [asset], "next": "p1" if page == 0 else "p0"})
        else:
            self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(folder + "/cert.pem", folder + "/key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
print("Port: %d" % server.server_address[1], flush=True)
print("Fingerprint: %s" % fingerprint, flush=True)
server.serve_forever()
