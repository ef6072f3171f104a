#!/usr/bin/env python3
"""A device-like web server for the download tests.

Serves ROOT with Apache-style listings (sort links carrying "?", a "Parent
Directory" link with an absolute path) and fails chosen paths:
  --fail404 PATH   answer 404
  --fail500 PATH   answer 500
  --cut PATH       announce the full length, send half the body, close
  --stall PATH     announce the full length, send nothing, hold the connection
  --extra PATH=HTML  add raw anchors to the listing of PATH
  --big PATH=BYTES   pad the listing of PATH with rows to at least BYTES
  --repeat PATH      folder PATH shows itself as its sub-folder "R/", at every
                     depth, listing "R/" with its depth as its date
  --status PATH=CODE answer CODE with a body of its own (none for 204 and 304)
  --redirect PATH=LOCATION  answer 302 with LOCATION (and a body of its own)
  --serial           answer one request at a time, as small device servers do
  --slow SECONDS     dribble every file body over SECONDS
  --record FILE      keep in FILE the most requests that were open at once
  --gzip PATH=MODE   answer PATH (a file or a listing) compressed:
                     whole        gzip with its length, only when the request
                                  accepts gzip (else 406)
                     deflate      zlib-wrapped deflate; raw-deflate: bare deflate
                     members      two gzip members one after the other
                     cut-close    half the gzip stream, no length, then close
                     cut-length   half the gzip stream with a length that
                                  matches it, connection kept
                     cut-chunked  half the gzip stream in chunks, properly ended
                     trailing     the whole gzip stream and bytes after it
                     bomb         gzip of 8 MiB of zeros instead of the body
                     br           a coding never asked for
  --rate PATH=BYTES:SECONDS  send the body of PATH, BYTES every SECONDS
  --header PATH=KIND  a 200 kB response header: one line (line) or many (lines)
  --ports FILE=COUNT  listen on COUNT more free ports too; their numbers go to
                      FILE, one a line, before the main port opens
"""
import argparse
import gzip
import html
import os
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("root")
    p.add_argument("port", type=int)
    p.add_argument("--fail404", action="append", default=[])
    p.add_argument("--fail500", action="append", default=[])
    p.add_argument("--cut", action="append", default=[])
    p.add_argument("--stall", action="append", default=[])
    p.add_argument("--extra", action="append", default=[])
    p.add_argument("--big", action="append", default=[])
    p.add_argument("--repeat")
    p.add_argument("--status", action="append", default=[])
    p.add_argument("--redirect", action="append", default=[])
    p.add_argument("--serial", action="store_true")
    p.add_argument("--slow", type=float, default=0)
    p.add_argument("--record")
    p.add_argument("--gzip", action="append", default=[])
    p.add_argument("--rate", action="append", default=[])
    p.add_argument("--header", action="append", default=[])
    p.add_argument("--ports")
    a = p.parse_args()
    coded = dict(g.split("=", 1) for g in a.gzip)
    rate = {path: tuple(float(x) for x in r.split(":")) for path, r in (e.split("=", 1) for e in a.rate)}
    big_header = dict(h.split("=", 1) for h in a.header)
    extra = dict(e.split("=", 1) for e in a.extra)
    big = {path: int(size) for path, size in (b.split("=", 1) for b in a.big)}
    status = {path: int(code) for path, code in (s.split("=", 1) for s in a.status)}
    redirect = dict(r.split("=", 1) for r in a.redirect)
    one_at_a_time = threading.Lock()
    counter = threading.Lock()
    open_requests = [0, 0]  # now, most

    def opened(delta):
        with counter:
            open_requests[0] += delta
            if open_requests[0] > open_requests[1]:
                open_requests[1] = open_requests[0]
                if a.record:
                    with open(a.record, "w") as f:
                        f.write(str(open_requests[1]))

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send_body(self, code, body, ctype="text/html; charset=utf-8"):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def deliver(self, path, body, ctype):
            """Sends a whole answer the way the options ask for PATH."""
            if path in coded:
                return self.send_coded(coded[path], body, ctype)
            if path in rate:
                chunk, every = int(rate[path][0]), rate[path][1]
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for i in range(0, len(body), chunk):
                    self.wfile.write(body[i:i + chunk])
                    self.wfile.flush()
                    time.sleep(every)
                return
            if path in big_header:
                self.send_response(200)
                if big_header[path] == "line":
                    self.send_header("X-Padding", "a" * 200000)
                else:
                    for i in range(2000):
                        self.send_header("X-Padding-%d" % i, "b" * 90)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            self.send_body(200, body, ctype)

        def send_coded(self, mode, body, ctype):
            stream = gzip.compress(body)
            coding = "gzip"
            length = True
            chunked = False
            if mode == "whole" and "gzip" not in self.headers.get("Accept-Encoding", ""):
                return self.send_body(406, b"<h1>Not Acceptable</h1>")
            if mode == "deflate":
                stream, coding = zlib.compress(body), "deflate"
            elif mode == "raw-deflate":
                packer = zlib.compressobj(wbits=-15)
                stream, coding = packer.compress(body) + packer.flush(), "deflate"
            elif mode == "members":
                half = len(body) // 2
                stream = gzip.compress(body[:half]) + gzip.compress(body[half:])
            elif mode.startswith("cut-"):
                stream = stream[: len(stream) // 2]
                length = mode == "cut-length"
                chunked = mode == "cut-chunked"
            elif mode == "trailing":
                stream += b"not gzip at all"
            elif mode == "bomb":
                stream = gzip.compress(bytes(8 * 1024 * 1024))
            elif mode == "br":
                coding = "br"
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Encoding", coding)
            if length:
                self.send_header("Content-Length", str(len(stream)))
            elif chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            if chunked:
                for i in range(0, len(stream), 4096):
                    piece = stream[i:i + 4096]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.wfile.write(stream)
            self.wfile.flush()
            if not length and not chunked:
                self.close_connection = True

        def do_GET(self):
            opened(1)
            try:
                if a.serial:
                    with one_at_a_time:
                        self.answer()
                else:
                    self.answer()
            finally:
                opened(-1)

        def answer(self):
            path = urllib.parse.unquote(self.path.split("?", 1)[0])
            depth = 0
            if a.repeat and path.startswith(a.repeat):
                rest = path[len(a.repeat):].split("/")
                depth = rest.count("R")
                path = a.repeat + "/".join(part for part in rest if part != "R")
            if path in redirect:
                self.send_response(302)
                self.send_header("Location", redirect[path])
                self.send_header("Content-Type", "text/html")
                body = b"<html>moved</html>"
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if path in status:
                code = status[path]
                if code in (204, 304):
                    self.send_response(code)
                    self.end_headers()
                    return
                return self.send_body(code, b"<html>not the file</html>")
            if path in a.fail404:
                return self.send_body(404, b"<h1>Not Found</h1>")
            if path in a.fail500:
                return self.send_body(500, b"<h1>Internal Server Error</h1>")
            local = os.path.normpath(os.path.join(a.root, path.lstrip("/")))
            if not local.startswith(os.path.abspath(a.root)):
                return self.send_body(403, b"forbidden")
            if os.path.isdir(local):
                return self.listing(path, local, depth)
            if not os.path.isfile(local):
                return self.send_body(404, b"<h1>Not Found</h1>")
            with open(local, "rb") as f:
                data = f.read()
            if path in a.cut or path in a.stall:
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if path in a.cut:
                    self.wfile.write(data[: len(data) // 2])
                    self.wfile.flush()
                else:
                    self.wfile.flush()
                    time.sleep(60)
                self.close_connection = True
                return
            if a.slow:
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                pieces = 8
                for i in range(pieces):
                    time.sleep(a.slow / pieces)
                    self.wfile.write(data[i * len(data) // pieces:(i + 1) * len(data) // pieces])
                    self.wfile.flush()
                return
            self.deliver(path, data, "application/octet-stream")

        def listing(self, path, local, depth):
            if not path.endswith("/"):
                path += "/"
            parent = path.rsplit("/", 2)[0] + "/"
            rows = [
                '<tr><th><a href="?C=N;O=D">Name</a></th><th><a href="?C=M;O=A">Last modified</a></th>'
                '<th><a href="?C=S;O=A">Size</a></th></tr>',
                '<tr><td><a href="%s">Parent Directory</a></td><td>&nbsp;</td><td>-</td></tr>' % html.escape(parent),
            ]
            for name in sorted(os.listdir(local)):
                full = os.path.join(local, name)
                shown = name + ("/" if os.path.isdir(full) else "")
                href = urllib.parse.quote(name) + ("/" if os.path.isdir(full) else "")
                rows.append('<tr><td><a href="%s">%s</a></td><td>2020-02-25 10:00</td><td>1K</td></tr>'
                            % (href, html.escape(shown)))
            if a.repeat and path == a.repeat:
                rows.append('<tr><td><a href="R/">R/</a></td><td>%d</td><td>-</td></tr>' % depth)
            size = sum(len(r) for r in rows)
            while size < big.get(path, 0):
                name = "f%08d.txt" % len(rows)
                rows.append('<tr><td><a href="%s">%s</a></td></tr>' % (name, name))
                size += len(rows[-1])
            body = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">\n<html><head><title>Index of %s'
                    '</title></head><body>\n<h1>Index of %s</h1>\n<table>\n%s\n</table>\n%s\n</body></html>\n'
                    % (html.escape(path), html.escape(path), "\n".join(rows), extra.get(path, "")))
            self.deliver(path, body.encode(), "text/html; charset=utf-8")

    if a.ports:
        port_file, count = a.ports.split("=", 1)
        more = []
        for _ in range(int(count)):
            extra_server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
            extra_server.daemon_threads = True
            threading.Thread(target=extra_server.serve_forever, daemon=True).start()
            more.append(str(extra_server.server_address[1]))
        with open(port_file + ".part", "w") as f:
            f.write("\n".join(more) + "\n")
        os.replace(port_file + ".part", port_file)
    server = ThreadingHTTPServer(("127.0.0.1", a.port), Handler)
    server.daemon_threads = True
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
