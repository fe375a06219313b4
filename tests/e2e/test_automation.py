"""ORVAN_WEBVIEW_AUTOMATION: exactly "true" lets a WebDriver session drive the web view."""

import json
import os
import signal
import socket
import subprocess
import time
import unittest
import urllib.request

from harness import EndToEndTest, MAKER_ORIGIN, PROGRAM


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Automation(EndToEndTest):
    window_manager = False

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.driver_url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.loads(response.read())

    def start_driver(self, automation):
        self.site.serve_page("/selvarine.php", "plain.html")
        port = free_port()
        env = dict(self.display.env, HOME=str(self.home), XDG_DATA_HOME=str(self.home / "data"),
                   ORVAN_WEBVIEW_AUTOMATION=automation)
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        # The driver launches the program in its own process group: end them together.
        self.addCleanup(lambda: os.killpg(driver.pid, signal.SIGKILL))
        self.driver_url = f"http://127.0.0.1:{port}"
        self.display.wait_for(lambda: self._answers(), "the WebDriver server")

    def new_session(self, timeout=60):
        return self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": PROGRAM, "args": []}}}}, timeout=timeout)["value"]

    def test_webdriver_session_drives_the_web_view(self):
        self.start_driver("true")
        session_id = self.new_session()["sessionId"]
        try:
            self.request("POST", f"/session/{session_id}/url", {"url": MAKER_ORIGIN + "/selvarine.php"})
            title = self.request("POST", f"/session/{session_id}/execute/sync",
                                 {"script": "return [document.title, window.isOrvan === true];", "args": []})["value"]
            self.assertEqual(title, ["stand-in", True])
        finally:
            self.request("DELETE", f"/session/{session_id}")

    def test_only_the_exact_value_allows_automation(self):
        self.start_driver("TRUE")
        # The program never offers the session: the driver gives up, or we stop waiting.
        with self.assertRaises(OSError):
            self.new_session(timeout=20)

    def _answers(self):
        try:
            self.request("GET", "/status", timeout=2)
            return True
        except OSError:
            return False


if __name__ == "__main__":
    unittest.main()
