"""Start-up, the window as a user sees it, and the ways the process ends."""

import os
import time
import unittest
from pathlib import Path

from harness import EndToEndTest, IDENTIFIER, Program, WINDOW_TITLE


class WindowAtStart(EndToEndTest):
    def test_window_is_titled_full_screen_without_close_button_and_with_icon(self):
        program = self.launch("plain.html")
        self.site.wait_report("loaded")
        window = program.window_id()
        self.assertIn(WINDOW_TITLE, self.xprop(window, "_NET_WM_NAME"))
        self.display.wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in self.xprop(window, "_NET_WM_STATE"), "full screen")
        # Motif hints: flags include functions (1), and the close function (32) is absent.
        hints = self.xprop(window, "_MOTIF_WM_HINTS").split("=")[-1].split(",")
        flags, functions = int(hints[0], 0), int(hints[1], 0)
        self.assertTrue(flags & 1, hints)
        # With the "all" bit (1) set the listed functions are removed, else they are granted.
        close_allowed = bool(functions & 32) != bool(functions & 1)
        self.assertFalse(close_allowed, hints)
        icon = self.xprop(window, "_NET_WM_ICON")
        self.assertIn("32 x 32", icon.replace("\t", " "))

    def test_close_request_ends_process_with_status_zero(self):
        program = self.launch("plain.html")
        self.site.wait_report("loaded")
        window = program.window_id()
        self.display.run(["wmctrl", "-i", "-c", window])
        self.assertEqual(program.wait(), 0)

    def test_two_launches_give_two_independent_windows(self):
        first = self.launch("plain.html")
        second = self.launch()
        self.site.wait_report("loaded")
        self.site.wait_report("loaded")
        self.assertNotEqual(first.window_id(), second.window_id())
        self.display.run(["wmctrl", "-i", "-c", first.window_id()])
        self.assertEqual(first.wait(), 0)
        self.assertIsNone(second.process.poll())

    def test_data_directory_holds_cookie_file(self):
        program = self.launch("plain.html")
        loaded = self.site.wait_report("loaded")
        self.assertTrue(loaded["isOrvan"])
        data = self.home / "data" / IDENTIFIER
        self.display.wait_for(lambda: (data / "cookies").is_file() and (data / "cookies").stat().st_size > 0,
                              "the cookie file")
        self.assertIn("session", (data / "cookies").read_text())
        program.kill()

    def test_background_colour_shows_where_the_page_is_gone(self):
        program = self.launch("closes_itself.html")
        self.site.wait_report("loaded")
        program.window_id()
        time.sleep(1.5)
        self.display.wait_for(lambda: self.pixel(960, 540) == "#2A1008", "the background colour", timeout=10)
        self.assertIsNone(program.process.poll())


class MouseButtons(EndToEndTest):
    window_manager = False

    def test_back_button_replays_the_event_then_goes_back(self):
        program = self.launch("history_first.html")
        self.assertEqual(self.site.wait_report("page"), "first")
        self.assertEqual(self.site.wait_report("page"), "second")
        window = program.window_id()
        self.display.run(["xdotool", "mousemove", "--window", window, "200", "150", "click", "8"])
        down, up = self.site.wait_report("mouse"), self.site.wait_report("mouse")
        self.assertEqual((down["type"], down["button"]), ("mousedown", 3))
        self.assertEqual((up["type"], up["button"]), ("mouseup", 3))
        self.assertEqual(down["x"], down["pageX"])
        self.assertEqual(down["x"], down["clientX"])
        self.assertEqual(self.site.wait_report("page"), "first")


class StartupFailures(EndToEndTest):
    window_manager = False

    def test_without_display_status_101_and_gtk_message(self):
        program = self.launch("plain.html", env_overrides={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        self.assertEqual(program.wait(), 101)
        self.assertIn("Failed to initialize gtk backend!", program.stderr)

    def test_data_directory_that_cannot_be_created_fails_setup(self):
        blocker = self.home / "blocker"
        blocker.write_text("a file where a directory should go")
        program = self.launch("plain.html", extra_env={"XDG_DATA_HOME": str(blocker / "data")})
        self.assertEqual(program.wait(), 101)
        self.assertIn("Failed to setup app: ", program.stderr)

    def test_relative_data_home_falls_back_to_home(self):
        program = self.launch("plain.html", extra_env={"XDG_DATA_HOME": "relative/data"})
        self.site.wait_report("loaded")
        self.display.wait_for(lambda: (self.home / ".local/share" / IDENTIFIER).is_dir(), "the fallback data directory")
        program.kill()

    def test_empty_home_uses_password_database(self):
        program = self.launch("plain.html", extra_env={"HOME": "", "XDG_DATA_HOME": ""})
        self.site.wait_report("loaded")
        self.assertIsNone(program.process.poll())
        program.kill()


if __name__ == "__main__":
    unittest.main()
