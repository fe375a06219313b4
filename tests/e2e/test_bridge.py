"""The bridge seen from a stand-in page on the maker's origin: answers, refusals,
raw bytes, the fallback transport, the invoke key and the page globals."""

import time
import unittest

from harness import EndToEndTest


class Bridge(EndToEndTest):
    window_manager = False

    def test_answers_and_refusals(self):
        program = self.launch("bridge.html")
        results = self.site.wait_report("bridge")
        self.assertNotIn("failed", results)
        self.assertEqual(results["join"], {"ok": True, "value": "a/b"})
        self.assertEqual(results["refused"], {"ok": False, "error": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(results["tray"], {"ok": False, "error": "plugin tray not found"})
        self.assertEqual(results["caseChanged"], {"ok": False, "error": "Command plugin:Path|join not allowed by ACL"})
        self.assertEqual(results["bytesPayload"], {"ok": False, "error":
                         "invalid args `paths` for command `join`: command join expected a value for key paths "
                         "but the IPC call used a bytes payload"})
        self.assertFalse(results["badArgs"]["ok"])
        self.assertTrue(results["badArgs"]["error"].startswith("invalid args `paths` for command `join`: invalid type"))
        self.assertEqual(results["appCommand"], {"ok": False, "error": "Command my_command not allowed by ACL"})
        self.assertTrue(results["image"]["ok"])
        self.assertEqual(results["rgba"], {"ok": True, "value": [1, 2, 3, 4]})
        self.assertEqual(results["pair"], ["one.txt", "two.txt"])
        self.assertEqual(results["globals"], {
            "enumerable": [], "isOrvan": True, "internalsKept": True, "ipcKept": True, "pathSep": "/",
            "metadata": {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}},
            "pathSepAfter": "/"})
        self.assertIsNone(program.process.poll())

    def test_fallback_transport_gives_the_same_answers(self):
        self.site.serve_page("/selvarine.php", "fallback.html",
                             headers=[("Content-Security-Policy", "connect-src 'self'")])
        self.launch()
        results = self.site.wait_report("fallback")
        self.assertNotIn("failed", results)
        self.assertTrue(results["switched"])
        self.assertEqual(results["join"], {"ok": True, "value": "a/b"})
        self.assertEqual(results["refused"], {"ok": False, "error": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(results["tray"], {"ok": False, "error": "plugin tray not found"})
        self.assertEqual(results["rgba"], {"ok": True, "value": [9, 8, 7, 6]})

    def test_wrong_invoke_key_gets_no_answer(self):
        program = self.launch("wrong_key.html")
        results = self.site.wait_report("wrong-key")
        self.assertEqual(results["settled"], "pending")
        self.assertEqual(results["after"], {"ok": True, "value": "still/works"})
        self.assertIsNone(program.process.poll())
        program.kill()
        program.wait()
        self.assertIn("not-the-key-00000000", program.stderr)

    def test_page_from_another_origin_is_refused(self):
        self.launch("navigate_away.html")
        results = self.site.wait_report("other-origin")
        self.assertEqual(results["origin"], "http://localhost:47811")
        self.assertEqual(results["join"], {"ok": False, "error": "Command plugin:path|join not allowed by ACL"})


if __name__ == "__main__":
    unittest.main()
