#!/usr/bin/env python3
"""The stand-in search service of tools/screenshot.sh: serve.py PORT FOLDER answers GET /key/site.html
with FOLDER/key/site.html (the path percent-decoded, so that a keyword's page is named by the
keyword), 404 when there is no such page, the status given for the paths listed
in FOLDER/status.txt ("PATH CODE" a line), and never answers the paths listed in FOLDER/hold.txt
(so their sites are still being queried when the picture is taken)."""
import http.server
import os
import sys
import time
import urllib.parse

port, folder = int(sys.argv[1]), sys.argv[2]
with open(os.path.join(folder, "hold.txt")) as listing:
    held = {line.strip() for line in listing if line.strip()}
with open(os.path.join(folder, "status.txt")) as listing:
    statuses = {path: int(code) for path, code in (line.rsplit(maxsplit=1) for line in listing if line.strip())}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = urllib.parse.unquote_plus(self.path.split("?")[0])
        if path in held:
            time.sleep(3600)
            return
        if path in statuses:
            self.send_error(statuses[path])
            return
        file = os.path.join(folder, path.lstrip("/"))
        if not os.path.isfile(file):
            self.send_error(404)
            return
        with open(file, "rb") as page:
            body = page.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer.daemon_threads = True
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
