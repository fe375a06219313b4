"""The event bus from stand-in pages, and native window events delivered to them."""

import subprocess
import sys
import unittest
from pathlib import Path

from harness import EndToEndTest, HERE


class PageEvents(EndToEndTest):
    window_manager = False

    def test_listen_emit_and_unlisten_round_trips(self):
        self.launch("event_roundtrip.html")
        results = self.site.wait_report("events")
        self.assertNotIn("failed", results)
        self.assertEqual(len(set(results["ids"])), 5)
        got = sorted((seen["tag"], repr(seen["payload"])) for seen in results["afterEmits"])
        expected = sorted([
            ("any", "None"), ("window", "None"), ("app", "None"),           # emit without payload
            ("any", "{'a': 1}"), ("window", "{'a': 1}"), ("app", "{'a': 1}"),
            ("any", "'to-app'"), ("app", "'to-app'"),                       # emit_to App
            ("any", "'to-label'"), ("window", "'to-label'"),                # emit_to AnyLabel main
            ("shared", "7"), ("shared", "7"),                               # one callback, two listeners
        ])
        self.assertEqual(got, expected)
        self.assertEqual(results["afterUnlisten"], [])
        self.assertEqual(results["invalid"], {"ok": False, "error": "invalid args `event` for command `listen`: "
                         "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."})
        self.assertEqual(results["noLabel"], {"ok": False, "error":
                         "invalid args `target` for command `emit_to`: missing field `label`"})


class NativeEvents(EndToEndTest):
    window_manager = True

    def start_portal(self, scheme):
        portal = subprocess.Popen([sys.executable, str(HERE / "stand_in_portal.py"), str(scheme)],
                                  env=self.display.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(portal.kill)
        self.assertEqual(portal.stdout.readline().strip(), "ready")
        return portal

    def test_resize_move_and_theme_change_reach_the_page(self):
        portal = self.start_portal(0)
        program = self.launch("event_native.html")
        self.site.wait_report("listening")
        window = program.window_id()
        self.display.run(["wmctrl", "-i", "-r", window, "-b", "remove,fullscreen"])
        self.display.run(["xdotool", "windowsize", window, "1000", "700"])
        self.display.run(["xdotool", "windowmove", window, "40", "50"])
        seen = set()
        while not {"orvan://resize", "orvan://move"} <= seen:
            seen.add(self.site.wait_report("native")["event"])
        portal.stdin.write("set 1\n")
        portal.stdin.flush()
        while True:
            report = self.site.wait_report("native")
            if report["event"] == "orvan://theme-changed":
                self.assertEqual(report["payload"], "dark")
                break

    def test_close_request_is_vetoed_by_a_window_listener(self):
        program = self.launch("event_native.html")
        self.site.wait_report("listening")
        window = program.window_id()
        self.display.run(["wmctrl", "-i", "-c", window])
        self.assertIsNone(self.site.wait_report("close-requested"))
        self.display.run(["wmctrl", "-i", "-c", window])
        self.assertIsNone(self.site.wait_report("close-requested"))
        self.assertIsNone(program.process.poll())

    def test_close_request_with_any_listener_closes(self):
        program = self.launch("event_any_close.html")
        self.site.wait_report("listening")
        self.display.run(["wmctrl", "-i", "-c", program.window_id()])
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    unittest.main()
