"""The window, web-view and application commands, asked by a stand-in page and compared
with what the X server says about the same window."""

import json
import re
import stat
import subprocess
import sys
import unittest
from unittest import mock

import harness
from harness import HERE, Display, EndToEndTest, IDENTIFIER, WINDOW_TITLE

MARKER = b"__ORVAN_BUNDLE_TYPE_VAR_APP"


class CommandPage:
    """Drives the stand-in page window_commands.html: each step is a list of invocations
    the page runs in order; the answer is the list of {ok, value} / {ok, error}."""

    def __init__(self, test):
        self.test = test
        self.step = 0

    def run(self, *calls):
        number = self.step
        self.step += 1
        body = json.dumps([[command, args if args is not None else {}] for command, args in calls])
        self.test.site.serve(f"/step/{number}", body, content_type="application/json")
        return self.test.site.wait_report(f"step-{number}")

    def value(self, command, args=None):
        [result] = self.run((command, args))
        self.test.assertTrue(result["ok"], f"{command}: {result}")
        return result["value"]

    def error(self, command, args=None):
        [result] = self.run((command, args))
        self.test.assertFalse(result["ok"], f"{command}: {result}")
        return result["error"]


class WindowCommandsTest(EndToEndTest):
    extra_env = None

    def start(self):
        # A new page starts again at step 0: forget the steps of an earlier launch.
        for path in [path for path in self.site.routes if path.startswith("/step/")]:
            del self.site.routes[path]
        self.program = self.launch("window_commands.html", extra_env=self.extra_env)
        self.site.wait_report("ready")
        self.page = CommandPage(self)
        self.window = self.program.window_id()
        self.display.wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in self.xprop(self.window, "_NET_WM_STATE"),
                              "full screen")

    def x_geometry(self):
        """(x, y, width, height) of the client window in physical pixels, from xwininfo."""
        out = self.display.run(["xwininfo", "-id", self.window]).stdout
        def field(name):
            return int(re.search(rf"{name}:\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def frame_extents(self):
        """(left, right, top, bottom) added by the window manager."""
        out = self.xprop(self.window, "_NET_FRAME_EXTENTS")
        numbers = [int(n) for n in re.findall(r"\d+", out.split("=")[-1])] if "=" in out else []
        return tuple(numbers) if len(numbers) == 4 else (0, 0, 0, 0)

    def wait_for_value(self, command, expected, args=None):
        """Asks until the answer is `expected` (the window manager acts asynchronously)."""
        seen = []
        def matches():
            seen.append(self.page.value(command, args))
            return seen[-1] == expected
        try:
            self.display.wait_for(matches, f"{command} == {expected}", timeout=15)
        except AssertionError:
            self.fail(f"{command}: last answers {seen[-3:]}, expected {expected}")

    def assert_same_window_geometry(self, tolerance=0):
        """inner/outer size and position agree with the X server once both have settled.
        GTK keeps geometry in whole logical pixels, so at scale factor N an X value that is
        not a multiple of N comes back up to N - 1 pixels off: `tolerance` allows that."""
        def near(answer, expected):
            return all(abs(answer[key] - value) <= tolerance for key, value in expected.items())
        def settled():
            x, y, width, height = self.x_geometry()
            [inner_size, inner_position] = [r["value"] for r in self.page.run(("plugin:window|inner_size", {}),
                                                                             ("plugin:window|inner_position", {}))]
            return (near(inner_size, {"width": width, "height": height})
                    and near(inner_position, {"x": x, "y": y})) and (x, y, width, height)
        x, y, width, height = self.display.wait_for(settled, "inner geometry matching xwininfo", timeout=15)
        left, right, top, bottom = self.frame_extents()
        outer_size = self.page.value("plugin:window|outer_size")
        outer_position = self.page.value("plugin:window|outer_position")
        self.assertTrue(near(outer_size, {"width": width + left + right, "height": height + top + bottom}),
                        (outer_size, (width, height), (left, right, top, bottom)))
        self.assertTrue(near(outer_position, {"x": x - left, "y": y - top}),
                        (outer_position, (x, y), (left, right, top, bottom)))
        return x, y, width, height

    def leave_full_screen(self):
        """The page cannot (set_fullscreen is refused): the window manager does it."""
        self.display.run(["wmctrl", "-i", "-r", self.window, "-b", "remove,fullscreen"])
        self.display.wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" not in self.xprop(self.window, "_NET_WM_STATE"),
                              "leaving full screen")


class AnswersAgreeWithTheXServer(WindowCommandsTest):
    def test_geometry_states_and_title(self):
        self.start()
        x, y, width, height = self.assert_same_window_geometry()
        self.assertEqual((x, y, width, height), (0, 0, 1920, 1080))
        self.assertEqual(self.page.value("plugin:window|scale_factor"), 1.0)
        # Selecting the caller's window: no label, null and "" all mean "main".
        for args in ({"label": None}, {"label": ""}, {"label": "main"}):
            self.assertEqual(self.page.value("plugin:window|inner_size", args), {"width": width, "height": height})
        self.assertEqual(self.page.error("plugin:window|inner_size", {"label": "other"}), "window not found")
        self.assertEqual(self.page.error("plugin:window|is_visible", {"label": "other"}), "window not found")

        active = self.display.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout
        active_id = int(active.split()[-1], 16) if "0x" in active else 0
        state = self.xprop(self.window, "_NET_WM_STATE")
        expected = {
            "is_fullscreen": True,     # from creation, as the host set it
            "is_closable": False,      # no close control
            "is_maximized": "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state,
            "is_minimized": "_NET_WM_STATE_HIDDEN" in state,
            "is_always_on_top": "_NET_WM_STATE_ABOVE" in state,
            "is_focused": active_id == int(self.window),
            "is_decorated": True,
            "is_resizable": True,
            "is_maximizable": True,
            "is_minimizable": True,
            "is_visible": "IsViewable" in self.display.run(["xwininfo", "-id", self.window]).stdout,
            "is_enabled": True,
            "title": WINDOW_TITLE,
            "theme": "light",          # no portal on this private bus, no configured theme
            "get_all_windows": ["main"],
        }
        self.assertIn(f'"{WINDOW_TITLE}"', self.xprop(self.window, "_NET_WM_NAME"))
        names = list(expected)
        results = self.page.run(*[(f"plugin:window|{name}", {}) for name in names])
        self.assertEqual(dict(zip(names, [r.get("value", r.get("error")) for r in results])), expected)

    def test_monitors_and_pointer(self):
        self.start()
        monitors = self.display.run(["xrandr", "--listmonitors"]).stdout.splitlines()[1:]
        self.assertEqual(len(monitors), 1, monitors)
        width, height, x, y = map(int, re.search(r"(\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)", monitors[0]).groups())
        workarea = [int(n) for n in re.findall(r"\d+", self.display.run(["xprop", "-root", "_NET_WORKAREA"]).stdout)]
        available = self.page.value("plugin:window|available_monitors")
        self.assertEqual(len(available), 1)
        monitor = available[0]
        self.assertEqual(list(monitor), ["name", "size", "position", "workArea", "scaleFactor"])
        self.assertTrue(monitor["name"] is None or isinstance(monitor["name"], str))
        self.assertEqual(monitor["size"], {"width": width, "height": height})
        self.assertEqual(monitor["position"], {"x": x, "y": y})
        self.assertEqual(monitor["workArea"], {"position": {"x": workarea[0], "y": workarea[1]},
                                               "size": {"width": workarea[2], "height": workarea[3]}})
        self.assertEqual(monitor["scaleFactor"], 1.0)
        self.assertEqual(self.page.value("plugin:window|primary_monitor"), monitor)
        self.assertEqual(self.page.value("plugin:window|current_monitor"), monitor)
        self.assertEqual(self.page.value("plugin:window|monitor_from_point", {"x": 10.7, "y": 1079.9}), monitor)
        self.assertIsNone(self.page.value("plugin:window|monitor_from_point", {"x": 1e12, "y": 0}))
        self.assertIsNone(self.page.value("plugin:window|monitor_from_point", {"x": -1, "y": 0}))
        self.assertEqual(self.page.error("plugin:window|monitor_from_point", {"x": "a", "y": 0}),
                         "invalid args `x` for command `monitor_from_point`: invalid type: string \"a\", expected f64")

        self.display.run(["xdotool", "mousemove", "123", "456"])
        self.wait_for_value("plugin:window|cursor_position", {"x": 123.0, "y": 456.0})

    def test_webview_app_and_unhandled_commands(self):
        self.start()
        self.assertEqual(self.page.value("plugin:webview|get_all_webviews"), [{"window_label": "main", "label": "main"}])
        self.assertEqual(self.page.value("plugin:webview|webview_position"), {"x": 0, "y": 0})
        # The web view fills the window.
        self.display.wait_for(lambda: self.page.value("plugin:webview|webview_size")
                              == self.page.value("plugin:window|inner_size"), "web view filling the window")
        self.assertEqual(self.page.value("plugin:webview|webview_size", {"label": ""}),
                         {"width": 1920, "height": 1080})
        self.assertEqual(self.page.error("plugin:webview|webview_size", {"label": "other"}), "webview not found")

        app = {"version": "0.1.0", "name": "Korvelin Selvarine", "identifier": IDENTIFIER, "orvan_version": "2.11.5",
               "bundle_type": "appimage", "supports_multiple_windows": True}
        results = self.page.run(*[(f"plugin:app|{name}", {}) for name in app])
        self.assertEqual(dict(zip(app, [r.get("value", r) for r in results])), app)

        unhandled = {
            "plugin:window|activity_name": "Command activity_name not found",
            "plugin:window|scene_identifier": "Command scene_identifier not found",
            "plugin:webview|internal_toggle_devtools": "Command internal_toggle_devtools not found",
            "plugin:app|register_listener": "Command register_listener not found",
            "plugin:app|remove_listener": "Command remove_listener not found",
            "plugin:window|set_title": "Command plugin:window|set_title not allowed by ACL",
            "plugin:window|start_dragging": "Command plugin:window|start_dragging not allowed by ACL",
            "plugin:app|app_hide": "Command plugin:app|app_hide not allowed by ACL",
        }
        results = self.page.run(*[(command, {}) for command in unhandled])
        self.assertEqual(dict(zip(unhandled, [r.get("error", r) for r in results])), unhandled)

    def test_toggle_maximize_twice_returns_to_the_former_state(self):
        self.start()
        # A full-screen window is not maximised by this window manager; out of full
        # screen the toggle shows.
        self.leave_full_screen()
        self.wait_for_value("plugin:window|inner_size", {"width": 1280, "height": 800})
        def x_maximized():
            state = self.xprop(self.window, "_NET_WM_STATE")
            return "_NET_WM_STATE_MAXIMIZED_HORZ" in state and "_NET_WM_STATE_MAXIMIZED_VERT" in state
        before = self.page.value("plugin:window|is_maximized")
        self.assertFalse(before)
        self.assertEqual(x_maximized(), before)
        self.assert_same_window_geometry()

        self.assertIsNone(self.page.value("plugin:window|internal_toggle_maximize"))
        self.wait_for_value("plugin:window|is_maximized", not before)
        self.assertEqual(x_maximized(), not before)
        _, _, width, height = self.assert_same_window_geometry()
        self.assertEqual(width, 1920)

        self.assertIsNone(self.page.value("plugin:window|internal_toggle_maximize", {"label": ""}))
        self.wait_for_value("plugin:window|is_maximized", before)
        self.assertEqual(x_maximized(), before)
        self.wait_for_value("plugin:window|inner_size", {"width": 1280, "height": 800})
        self.assert_same_window_geometry()
        # The host reports the full-screen state it set itself, whatever the window
        # manager did since.
        self.assertTrue(self.page.value("plugin:window|is_fullscreen"))


class DesktopTheme(WindowCommandsTest):
    def test_theme_follows_the_portal_colour_scheme(self):
        portal = subprocess.Popen([sys.executable, str(HERE / "stand_in_portal.py"), "1"], env=self.display.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        def stop_portal():
            portal.kill()
            portal.communicate()
        self.addCleanup(stop_portal)
        self.assertEqual(portal.stdout.readline().strip(), "ready")
        self.start()
        self.wait_for_value("plugin:window|theme", "dark")
        portal.stdin.write("set 0\n")
        portal.stdin.flush()
        self.wait_for_value("plugin:window|theme", "light")


class BundleMarker(WindowCommandsTest):
    def patched_copy(self, letters):
        with open(harness.PROGRAM, "rb") as program:
            data = bytearray(program.read())
        self.assertEqual(data.count(MARKER), 1, "the marker must appear once, contiguous, in the executable")
        start = data.find(MARKER)
        data[start + len(MARKER) - 3:start + len(MARKER)] = letters
        copy = self.home / f"selvarine-desktop-{letters.decode()}"
        copy.write_bytes(data)
        copy.chmod(copy.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        return str(copy)

    def test_patched_marker_changes_the_answer(self):
        for letters, expected in ((b"DEB", "deb"), (b"NSS", "nsis"), (b"XYZ", None)):
            with self.subTest(letters=letters), mock.patch.object(harness, "PROGRAM", self.patched_copy(letters)):
                self.start()
                self.assertEqual(self.page.value("plugin:app|bundle_type"), expected)
                self.program.kill()


class DoubleScale(WindowCommandsTest):
    """GDK_SCALE=2 on a screen large enough for the 1280 x 800 window outside full screen."""

    extra_env = {"GDK_SCALE": "2"}

    def setUp(self):
        super().setUp()
        self.display.close()
        self.display = Display(window_manager=True, size="3200x2400x24")
        self.addCleanup(self.display.close)

    def test_sizes_and_positions_are_twice_the_logical_values(self):
        self.start()
        self.assertEqual(self.page.value("plugin:window|scale_factor"), 2.0)
        self.assertEqual(self.assert_same_window_geometry(), (0, 0, 3200, 2400))
        [monitor] = self.page.value("plugin:window|available_monitors")
        self.assertEqual(monitor["size"], {"width": 3200, "height": 2400})
        self.assertEqual(monitor["scaleFactor"], 2.0)
        self.display.wait_for(lambda: self.page.value("plugin:webview|webview_size")
                              == {"width": 3200, "height": 2400}, "web view size in physical pixels")
        self.display.run(["xdotool", "mousemove", "301", "401"])
        # The pointer is read in logical pixels (150.5, 200.5) and scaled back.
        self.wait_for_value("plugin:window|cursor_position", {"x": 301.0, "y": 401.0})

        # Out of full screen the window returns to its 1280 x 800 logical size.
        self.leave_full_screen()
        self.wait_for_value("plugin:window|inner_size", {"width": 2560, "height": 1600})
        _, _, width, height = self.assert_same_window_geometry(tolerance=1)
        self.assertEqual((width, height), (2560, 1600))


if __name__ == "__main__":
    unittest.main()
