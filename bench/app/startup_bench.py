#!/usr/bin/env python3
"""Time from process start to the main page's script running: the skivora client against
headless Chromium started directly on the same page, same machine, same run.

Usage: bench/app/startup_bench.py [build/bin] [rounds]
"""
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
PAGE = b"<!doctype html><title>start</title><script>fetch('/loaded')</script>"
CHROMIUM_SWITCHES = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-extensions", "--no-proxy-server",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-first-run", "--disable-quic",
]

loaded = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/loaded":
            loaded.set()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def timed(start_process):
    loaded.clear()
    begin = time.monotonic()
    process = start_process()
    ok = loaded.wait(60)
    elapsed = time.monotonic() - begin
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    if not ok:
        raise SystemExit("the page never loaded: %s" % process.args[0])
    return elapsed


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/start.html" % server.server_address[1]

    install = tempfile.mkdtemp(prefix="skivora-startup-")
    shutil.copy(os.path.join(BIN, "skivora"), install)
    shutil.copytree(os.path.join(BIN, "html"), os.path.join(install, "html"))
    os.makedirs(os.path.join(install, "config"))
    with open(os.path.join(install, "config", "config.ini"), "w") as ini:
        ini.write("[config]\nurl=%s\n" % url)

    def skivora():
        return subprocess.Popen([os.path.join(install, "skivora"), "--update", "0"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def chromium():
        profile = tempfile.mkdtemp(prefix="chromium-startup-")
        return subprocess.Popen(["/usr/bin/chromium", "--user-data-dir=" + profile] +
                                CHROMIUM_SWITCHES + [url], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ours, peer = [], []
    for _ in range(ROUNDS):
        ours.append(timed(skivora))
        peer.append(timed(chromium))
    shutil.rmtree(install, ignore_errors=True)
    ours_ms, peer_ms = statistics.median(ours) * 1000, statistics.median(peer) * 1000
    print("skivora start to page script:          median %7.0f ms over %d runs" % (ours_ms, ROUNDS))
    print("chromium alone, start to page script:  median %7.0f ms over %d runs" % (peer_ms, ROUNDS))
    print("ratio skivora/chromium: %.2f" % (ours_ms / peer_ms))


if __name__ == "__main__":
    main()
