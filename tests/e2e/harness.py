"""End-to-end harness: the real program in a real X server (Xvfb), with a window
manager where a test needs one, a private session bus, and a loopback web server that
stands in for the maker's site and collects what the stand-in pages report."""

import http.server
import json
import os
import queue
import shutil
import signal
import socketserver
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path
from urllib.parse import urlparse

HERE = Path(__file__).resolve().parent
PAGES = HERE / "pages"
PROGRAM = os.environ.get("SELVARINE_PROGRAM", "")
MAKER_ORIGIN = os.environ.get("SELVARINE_MAKER_ORIGIN", "http://127.0.0.1:47811")
WINDOW_TITLE = "Selvarine KorVelin"
IDENTIFIER = "fr.quintarelvos.korvelin.selvarine"


class StandInSite:
    """Serves stand-in pages on the maker origin (and any other port asked for) and
    collects reports POSTed by them to /report."""

    def __init__(self, origin=MAKER_ORIGIN):
        parsed = urlparse(origin)
        self.host, self.port = parsed.hostname, parsed.port
        self.routes = {}          # path -> (content type, bytes, extra headers)
        self.reports = queue.Queue()
        self.requests = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, content_type, body, headers=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = urlparse(self.path).path
                site.requests.append(path)
                if path in site.routes:
                    content_type, body, headers = site.routes[path]
                    self._send(200, content_type, body, headers)
                elif (PAGES / path.lstrip("/")).is_file() and ".." not in path:
                    file = PAGES / path.lstrip("/")
                    kind = "text/javascript" if file.suffix == ".js" else "text/html; charset=utf-8"
                    self._send(200, kind, file.read_bytes())
                else:
                    self._send(404, "text/plain", b"not found")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if urlparse(self.path).path == "/report":
                    try:
                        site.reports.put(json.loads(body))
                    except ValueError:
                        site.reports.put({"name": "unparsable-report", "value": body.decode("utf-8", "replace")})
                self._send(204, "text/plain", b"")

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                pass  # the engine drops keep-alive connections when the program ends

        # Another run on this machine may hold the port for a moment: wait for it.
        deadline = time.monotonic() + 300
        while True:
            try:
                self.server = Server((self.host, self.port), Handler)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def serve(self, path, body, content_type="text/html; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.routes[path] = (content_type, body, tuple(headers))

    def serve_page(self, path, page_file, headers=()):
        self.serve(path, (PAGES / page_file).read_bytes(), headers=headers)

    def wait_report(self, name, timeout=20):
        """The value of the next report named `name` (other reports are kept)."""
        deadline = time.monotonic() + timeout
        kept = []
        try:
            while True:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"no report '{name}' within {timeout}s; others: {kept}")
                try:
                    report = self.reports.get(timeout=remaining)
                except queue.Empty:
                    continue
                if report.get("name") == name:
                    return report.get("value")
                kept.append(report)
        finally:
            for report in kept:
                self.reports.put(report)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Display:
    """A private X server, optionally with a window manager, and a private session bus."""

    def __init__(self, window_manager=True, size="1920x1080x24"):
        self.processes = []
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.processes.append(xvfb)
        with os.fdopen(read_fd) as reader:
            number = reader.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        if window_manager:
            self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            try:
                self.wait_for(lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0, "window manager")
            except BaseException:
                self.close()  # nothing else would end the servers started so far
                raise

    def run(self, command, check=True, **kwargs):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, check=check, **kwargs)

    def wait_for(self, predicate, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
            if process.stdout:
                process.stdout.close()


class Program:
    """One launch of the real program."""

    def __init__(self, display, home, extra_env=None, env_overrides=None):
        env = dict(display.env)
        env.update({"HOME": str(home), "XDG_DATA_HOME": str(Path(home) / "data"),
                    "XDG_CONFIG_HOME": str(Path(home) / "config"), "XDG_CACHE_HOME": str(Path(home) / "cache"),
                    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
                    "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
        env.update(extra_env or {})
        for name, value in (env_overrides or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.display = display
        self.process = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, start_new_session=True)
        self._output = None

    def window_id(self, timeout=30):
        def find():
            result = self.display.run(["xdotool", "search", "--all", "--pid", str(self.process.pid), "--name", WINDOW_TITLE],
                                      check=False)
            ids = result.stdout.split()
            return ids[0] if ids else None
        return self.display.wait_for(find, "the program's window", timeout)

    def wait(self, timeout=30):
        try:
            stdout, stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise
        self._output = (stdout, stderr)
        return self.process.returncode

    @property
    def stderr(self):
        return self._output[1] if self._output else ""

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        # The engine's helper processes live in the same session.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class EndToEndTest(unittest.TestCase):
    """Base class: a display, a stand-in site and a home directory per test."""

    window_manager = True

    def setUp(self):
        if not PROGRAM or not Path(PROGRAM).exists():
            self.skipTest("SELVARINE_PROGRAM is not set")
        self.site = StandInSite()
        self.addCleanup(self.site.close)
        self.display = Display(window_manager=self.window_manager)
        self.addCleanup(self.display.close)
        self.home = Path(tempfile.mkdtemp(prefix="selvarine-e2e-"))
        self.addCleanup(shutil.rmtree, self.home, True)
        self.programs = []

    def launch(self, page=None, **kwargs):
        if page:
            self.site.serve_page("/selvarine.php", page)
        program = Program(self.display, self.home, **kwargs)
        self.programs.append(program)
        self.addCleanup(program.kill)
        return program

    def xprop(self, window, prop):
        return self.display.run(["xprop", "-id", window, prop]).stdout.strip()

    def pixel(self, x, y):
        """The colour of one screen pixel as #RRGGBB."""
        out = self.display.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"]).stdout
        for word in out.split():
            if word.startswith("#") and len(word) >= 7:
                return word[:7].upper()
        raise AssertionError(f"no colour in {out!r}")
