"""Images, resources, paths, standard directories and the program's own origin, from a
stand-in page, under an environment the test controls."""

import unittest

from harness import EndToEndTest, IDENTIFIER, MAKER_ORIGIN


class NativeResources(EndToEndTest):
    window_manager = False

    def test_images_paths_and_directories(self):
        config = self.home / "config"
        config.mkdir(parents=True)
        (config / "user-dirs.dirs").write_text('# fixture\nXDG_DESKTOP_DIR="$HOME/Bureau"\n')
        self.launch("native.html", extra_env={"APPDIR": "/opt/stand-in"},
                    env_overrides={"XDG_RUNTIME_DIR": None, "TMPDIR": None})
        results = self.site.wait_report("native")
        self.assertNotIn("failed", results)
        rid = results["image"]["value"]
        self.assertEqual(results["rgba"], {"ok": True, "value": [10, 20, 30, 255, 40, 50, 60, 255]})
        self.assertEqual(results["size"], {"ok": True, "value": {"width": 2, "height": 1}})
        self.assertEqual(results["close"], {"ok": True, "value": None})
        self.assertEqual(results["closeAgain"], {"ok": False, "error": f"The resource id {rid} is invalid."})
        self.assertFalse(results["fromPath"]["ok"])
        self.assertTrue(results["fromPath"]["error"].startswith("from_path is only supported if the "))

        home = str(self.home)
        directories = {name: (r["value"] if r["ok"] else r["error"]) for name, r in results["directories"].items()}
        self.assertEqual(directories["config"], f"{home}/config")
        self.assertEqual(directories["appConfig"], f"{home}/config/{IDENTIFIER}")
        self.assertEqual(directories["appLog"], f"{home}/data/{IDENTIFIER}/logs")
        self.assertEqual(directories["desktop"], f"{home}/Bureau")
        self.assertEqual(directories["home"], home)
        self.assertEqual(directories["homeSlash"], home + "/")
        self.assertEqual(directories["runtime"], "unknown path")
        self.assertEqual(directories["temp"], "/tmp")
        resource = "/opt/stand-in/usr/lib/Korvelin Selvarine"
        self.assertEqual(directories["resource"], resource + "/_up_/icons/a.png")
        self.assertEqual(directories["resourceRoot"], resource + "/_root_/etc/x")
        self.assertEqual(directories["zero"], "invalid args `directory` for command `resolve_directory`: invalid value: 0, "
                         "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23")
        self.assertTrue(directories["text"].startswith("invalid args `directory` for command `resolve_directory`: invalid type"))

        paths = {name: r.get("value", r.get("error")) for name, r in results["paths"].items()}
        self.assertEqual(paths, {"normalize": "/a/c/", "dirname": "path does not have a parent", "extname": "gz",
                                 "basename": "b", "isAbsolute": True})

        for url, asset in results["assets"].items():
            self.assertEqual(asset, {"status": 200, "type": "text/html", "start": "<!doctype html>", "refresh": True}, url)


if __name__ == "__main__":
    unittest.main()
