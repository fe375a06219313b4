"""Our URL pattern matcher against the web engine's own URLPattern, on a few hundred
generated constructor-string patterns and URLs: the page runs them through the engine, the
url_pattern_probe program runs them through ours, and the two must agree on whether the
constructor accepts the pattern, on the eight component pattern strings, on test() for
every URL and on the groups exec() captures.

Exceptions, each with its reason: ENGINE_DIFFERENCES where the engine departs from the URL
Pattern standard, ENGINE_CRASHES for pairs the engine cannot be asked about (ours is held
to the standard's answer there), OUR_DIFFERENCES where we depart from the standard on
purpose, and OURS_TO_FIX for faults of ours not yet fixed."""

import json
import os
import random
import re
import subprocess
import sys
import unittest
from pathlib import Path

from harness import EndToEndTest

PROBE = os.environ.get("SELVARINE_URL_PATTERN_PROBE", "")
SEED = 20240611
GENERATED_PATTERNS = 150
COMPONENTS = ("protocol", "username", "password", "hostname", "port", "pathname", "search", "hash")

# Every part of a pattern is a choice of (pattern text, values it should match, values it
# should not). None as a pattern leaves the part out of the constructor string; None as a
# value leaves it out of the URL.
PROTOCOLS = [
    ("https", ["https"], ["http"]),
    ("http", ["http"], ["https"]),
    ("http{s}?", ["http", "https"], ["ftp"]),
    ("(https?)", ["https", "http"], ["wss"]),
    ("*", ["https", "http", "ftp"], []),
    (":scheme", ["https", "wss"], []),
    ("ws{s}?", ["ws", "wss"], ["https"]),
    ("HTTPS", ["https"], ["http"]),
    ("(ht|f)tp", ["http", "ftp"], ["https"]),
]
USERINFOS = [
    (None, [None], []),
    (None, [None, "user@", "user:secret@"], []),
    ("user\\:secret", ["user:secret@"], ["user:other@", None]),
    # ':secret' is a named group inside the username, not a password.
    ("user:secret", ["userx@", "user1:pw@"], ["user@", "user:secret@"]),
    (":name", ["alice@", "bob:pw@"], []),
    ("*:*", ["user:secret@", None], []),
    ("us%65r", ["user@", "us%65r@"], ["usxr@"]),
]
HOSTS = [
    ("example.com", ["example.com", "EXAMPLE.com", "example.com."], ["example.org", "www.example.com"]),
    ("*.example.com", ["www.example.com", "a.b.example.com"], ["example.com", "example.org"]),
    (":sub.example.com", ["www.example.com", "Shop.example.com"], ["a.b.example.com", "example.com"]),
    ("{www.}?example.com", ["www.example.com", "example.com"], ["web.example.com"]),
    ("(a|b).example.com", ["a.example.com", "b.example.com"], ["c.example.com"]),
    ("127.0.0.1", ["127.0.0.1", "127.1", "0x7f.0.0.1", "2130706433"], ["127.0.0.2"]),
    # A ':' in a pattern starts a named group, so IPv6 literals escape theirs.
    ("[\\:\\:1]", ["[::1]", "[0:0::1]", "[0:0:0:0:0:0:0:1]"], ["[::2]", "127.0.0.1"]),
    ("[2001\\:db8\\:\\:1]", ["[2001:DB8::1]", "[2001:db8:0::1]"], ["[2001:db8::2]"]),
    ("[2001\\:DB8\\:\\:1]", ["[2001:db8::1]"], ["[2001:db8::2]"]),
    ("[0\\:0\\:\\:1]", ["[::1]"], ["[::2]"]),
    ("[:address]", ["[::1]", "[2001:db8::1]"], ["127.0.0.1"]),
    ("[\\:\\:AB\\::num]", ["[::ab:1]", "[::AB:ff]"], ["[::ac:1]"]),
    ("[*\\:1]", ["[::ab:1]", "[2001:db8::1]"], ["[::2]"]),
    ("[\\:\\:ffff\\:192.0.2.1]", ["[::ffff:c000:201]", "[::ffff:192.0.2.1]"], ["192.0.2.1"]),
    ("[::1]", ["[::1]"], []),
    ("café.example", ["café.example", "xn--caf-dma.example", "CAFÉ.example"], ["cafe.example"]),
    ("xn--caf-dma.example", ["café.example", "xn--caf-dma.example"], ["cafe.example"]),
    ("bücher.de", ["bücher.de", "xn--bcher-kva.de", "BÜCHER.de"], ["bucher.de"]),
    ("faß.de", ["faß.de", "xn--fa-hia.de"], ["fass.de"]),
    ("例え.テスト", ["例え.テスト", "xn--r8jz45g.xn--zckzah"], ["xn--r8jz45g.test"]),
    ("%65xample.com", ["example.com"], ["%65xample.com.evil"]),
    ("*", ["example.com", "[::1]", "xn--caf-dma.example", "10.0.0.1"], []),
    ("localhost", ["localhost", "LOCALHOST"], ["localhost.localdomain"]),
    ("sub.:domain.com", ["sub.example.com"], ["sub.a.b.com"]),
    ("*.:tld", ["www.example.org", "a.b.c"], ["localhost"]),
]
PORTS = [
    (None, [None], ["8080"]),
    ("8080", ["8080"], ["8081", None]),
    ("(80|8080)", ["8080", "80"], ["8000"]),
    (":port", ["8080", "1"], [None]),
    ("*", ["8080", None], []),
    ("443", [None, "443"], ["8443"]),
    ("80", [None, "80"], ["8080"]),
    ("08080", ["8080"], ["80"]),
    ("8{0}?80", ["880", "8080"], ["8000"]),
    ("(\\d+)", ["1", "65535"], [None]),
]
PATHS = [
    (None, ["/", "/anything", None], []),
    ("/", ["/", None], ["/a"]),
    ("/foo", ["/foo", "/./foo", "/bar/../foo"], ["/foo/", "/FOO", "/bar"]),
    ("/foo/:bar", ["/foo/x", "/foo/caf%C3%A9", "/foo/café"], ["/foo", "/foo/x/y", "/foo/"]),
    ("/foo/:bar?", ["/foo", "/foo/x"], ["/foo/", "/foo/x/y"]),
    ("/foo/:bar+", ["/foo/a", "/foo/a/b/c"], ["/foo", "/foo/"]),
    ("/foo/:bar*", ["/foo", "/foo/a/b"], ["/foox"]),
    ("/foo/*", ["/foo/", "/foo/a/b"], ["/foo", "/bar/a"]),
    ("/*", ["/", "/a/b?c"], []),
    ("/(\\d+)", ["/123", "/0"], ["/abc", "/12a", "/"]),
    ("/:id(\\d+)", ["/42"], ["/x42"]),
    ("/caf%C3%A9", ["/café", "/caf%C3%A9"], ["/caf%c3%a9", "/cafe"]),
    ("/café", ["/café", "/caf%C3%A9"], ["/cafe"]),
    ("/a b", ["/a b", "/a%20b"], ["/ab", "/a+b"]),
    ("/foo{/bar}?", ["/foo", "/foo/bar"], ["/foo/baz", "/foo/"]),
    ("/:name.:ext", ["/index.html", "/a.b.c"], ["/index"]),
    ("/files/*.(png|jpg)", ["/files/a.png", "/files/x/y.jpg"], ["/files/a.gif"]),
    ("/\\:colon", ["/:colon"], ["/colon"]),
    ("/{:a}-{:b}", ["/x-y", "/a-b-c"], ["/xy"]),
    ("/foo/bar/../baz", ["/foo/baz"], ["/foo/bar/baz"]),
    ("/%2F", ["/%2F"], ["/", "//", "/%2f"]),
    ("/(.*)", ["/", "/a/b"], []),
    ("/:x(a|b)+", ["/a", "/a/b/a"], ["/c", "/ab"]),
    ("/üñí/:x", ["/üñí/1", "/%C3%BC%C3%B1%C3%AD/1"], ["/uni/1"]),
    # An escaped '?' still starts the search; an encoded one stays in the pathname.
    ("/foo\\?bar", ["/foo?bar"], ["/foo%3Fbar"]),
    ("/foo%3Fbar", ["/foo%3Fbar"], ["/foo?bar", "/foo%3fbar"]),
    ("/(\\w+)/(\\d+)", ["/abc/12"], ["/abc/def"]),
    ("/:lang(en|fr)?/docs", ["/docs", "/en/docs", "/fr/docs"], ["/de/docs"]),
    ("/a\\+b", ["/a+b"], ["/ab", "/aab"]),
    ("/{foo}+", ["/foo", "/foofoo"], ["/"]),
    ("/[x]", ["/[x]"], ["/x"]),
    ("/%7Euser", ["/~user", "/%7Euser"], ["/user"]),
    ("/~user", ["/~user"], ["/%7Euser"]),
    ("/foo\\\\bar", ["/foo/bar"], ["/foobar"]),
]
SEARCHES = [
    (None, [None, "q=1"], []),
    ("", [None, ""], ["a=1"]),
    ("q=:q", ["q=search", "q=caf%C3%A9"], ["q=", "x=1"]),
    ("*", ["a=1", None], []),
    ("a=1&b=2", ["a=1&b=2"], ["b=2&a=1"]),
    ("q=(\\d+)", ["q=12"], ["q=ab"]),
    ("x=%20y", ["x=%20y", "x= y"], ["x=y"]),
    ("q=café", ["q=café", "q=caf%C3%A9"], ["q=cafe"]),
    ("q=a'b", ["q=a'b", "q=a%27b"], ["q=ab"]),
]
HASHES = [
    (None, [None, "top"], []),
    ("", [None, ""], ["top"]),
    ("frag", ["frag"], ["Frag", "frag2"]),
    (":section", ["intro", "a-b"], [None]),
    ("*", ["x", None], []),
    ("sec-(\\d+)", ["sec-1"], ["sec-a"]),
    ("a b", ["a b", "a%20b"], ["ab"]),
    ("é", ["é", "%C3%A9"], ["e"]),
    ("x`y", ["x`y", "x%60y"], ["xy"]),
]
PARTS = {"protocol": PROTOCOLS, "userinfo": USERINFOS, "host": HOSTS, "port": PORTS, "path": PATHS,
         "search": SEARCHES, "hash": HASHES}
ENDS_IN_GROUP = re.compile(r"(\)|\*|\}|:\w+)$")
# Most patterns leave the userinfo out.
PART_WEIGHTS = {"userinfo": [8] + [1] * (len(USERINFOS) - 1)}

# Hand-written cases: constructor strings the generator does not produce, with the URLs
# to test. Several are rejected by the constructor.
WRITTEN_CASES = [
    ("https://example.com:8080/foo?bar#baz", ["https://example.com:8080/foo?bar#baz", "https://example.com/foo?bar#baz"]),
    ("https://{sub.}?example{.com/}foo", ["https://example.com/foo", "https://sub.example.com/foo"]),
    ("data\\:foobar", ["data:foobar"]),
    ("data:foobar", ["data:foobar", "data:foo"]),
    ("file:///home/*", ["file:///home/me/notes.txt", "file:///etc/passwd"]),
    ("mailto\\:*@example.com", ["mailto:a@example.com", "mailto:a@example.org"]),
    ("blob\\:https\\://example.com/*", ["blob:https://example.com/1234", "blob:https://example.org/1"]),
    ("http://[\\:\\:1]:8080/*", ["http://[::1]:8080/x", "http://[::1]/x"]),
    ("http://[::1]:8080/*", ["http://[::1]:8080/x"]),
    ("https://example.com/:id(\\d+)/:rest*", ["https://example.com/1/a/b", "https://example.com/x"]),
    ("https://example.com/foo/(bar(?<x>baz))", ["https://example.com/foo/barbaz", "https://example.com/foo/bar"]),
    ("https://example.com/:foo((?<x>a))", ["https://example.com/a", "https://example.com/b"]),
    ("https://example.com/([[a-z]--a])", ["https://example.com/a", "https://example.com/z"]),
    ("https://example.com/([\\d&&[0-1]])", ["https://example.com/0", "https://example.com/3"]),
    ("https://example.com/(\\p{L}+)", ["https://example.com/abc", "https://example.com/123"]),
    ("https://example.com/(a{2,3})", ["https://example.com/aa", "https://example.com/aaaa"]),
    ("https://example.com/(a|)b", ["https://example.com/b", "https://example.com/ab"]),
    ("https://example.com/(.)+", ["https://example.com/abc"]),
    ("https://*:*@example.com", ["https://u:p@example.com/", "https://example.com/"]),
    ("https://user@example.com/*", ["https://us%65r@example.com/", "https://user@example.com/"]),
    ("https://caf%C3%A9\\:p%61ss@example.com", ["https://café:p%61ss@example.com/", "https://caf%C3%A9:pass@example.com/"]),
    ("https://example.com/*\\?q=a'b", ["https://example.com/?q=a'b", "https://example.com/?q=a%27b"]),
    ("non-special://host/?q=a'b", ["non-special://host/?q=a'b", "non-special://host/?q=a%27b"]),
    ("https://example.com?*", ["https://example.com/?a", "https://example.com/x?a"]),
    ("https://example.com#*", ["https://example.com/#a", "https://example.com/x#a"]),
    ("https://example.com/*?*#*", ["https://example.com/a?b#c"]),
    ("http://example.com:80/", ["http://example.com/", "http://example.com:80/"]),
    ("http://example.com:0/", ["http://example.com:0/"]),
    ("http://example.com:65535/", ["http://example.com:65535/"]),
    ("https://xn--caf-dma.example:443/café?café#café", ["https://café.example/caf%C3%A9?caf%C3%A9#caf%C3%A9"]),
    ("https://example.com/\u00a0", ["https://example.com/%C2%A0"]),
    ("https://example.com/%zz", ["https://example.com/%zz"]),
    ("https://example.com/%", ["https://example.com/%"]),
    ("non-special://host/path", ["non-special://host/path", "non-special://HOST/path"]),
    ("non-special://host/p a", ["non-special://host/p%20a"]),
    ("git+ssh://:user@:host/:repo", ["git+ssh://me@example.com/x"]),
    ("wss://example.com/socket", ["wss://example.com/socket", "ws://example.com/socket"]),
    ("https://example.com/(?<name>a)", ["https://example.com/a"]),
    ("https://example.com/(a(?=b)b)", ["https://example.com/ab"]),
    ("https://example.com/(a(?<!x)b)", ["https://example.com/ab"]),
    # Rejected by the constructor.
    ("https://exa mple.com/", []),
    ("https://example.com:99999/", []),
    ("https://example.com:8o/", []),
    ("/relative", []),
    ("example.com/foo", []),
    ("https://example.com/:", []),
    ("https://example.com/(", []),
    ("https://example.com/{", []),
    ("https://example.com/(\\d+", []),
    ("https://example.com/:a/:a", []),
    ("https://[::1/", []),
    ("https://example.com/(a(b))", []),
    ("https://example.com/(?:a)", []),
    ("https://example.com/()", []),
    ("https://example.com/(*)", []),
    ("https://example.com/[a-z]+", []),
    ("https://example.com/:1abc", []),
    ("https://ex<ample.com/", []),
    ("https://ex%00ample.com/", []),
    ("https://[::1%]/", []),
    ("https://[zz::1]/", []),
    ("((?R)):", []),
    ("(\\H):", []),
    ("https://example.com/(\\1)", []),
]

# Unparsable URLs and URLs that are relative: test() is false for every pattern.
NON_URLS = ["not a url", "/relative/path", "https://exa mple.com/", "http://[::1/", "https://example.com:99999/",
            "", "https://ex%00ample.com/"]

# (pattern, url) -> (why the engine is not asked, the pathname groups the standard gives).
# A match of a regexp group that holds a named capture group ends the engine's web
# process, so these pairs are checked against the standard's answer only.
ENGINE_CRASHES = {
    ("https://example.com/foo/(bar(?<x>baz))", "https://example.com/foo/barbaz"):
        ("the engine's web process crashes when test() matches", {"0": "barbaz"}),
    ("https://example.com/:foo((?<x>a))", "https://example.com/a"):
        ("the engine's web process crashes when test() matches", {"foo": "a"}),
}

USERINFO_DECODED = ("the engine matches the username and password of a URL string percent-decoded ('us%65r' as "
                    "'user'); the standard matches them as the URL parser leaves them, against the percent-encoded "
                    "pattern (WPT #146, #149)")
NON_SPECIAL_PATH = ("the engine canonicalises the pathname of a non-special pattern with a host as a special one "
                    "(' ' to '%20'); the standard canonicalises every non-special pathname as an opaque path, "
                    "which keeps spaces (WPT #206, #279)")

# (pattern, url, or None for the constructor and the component strings) -> why the
# engine's answer departs from the standard's.
ENGINE_DIFFERENCES = {
    ("HTTPS://us%65r@:sub.example.com:08080/[x]?q=(\\d+)#é",
     "https://us%65r@www.example.com:8080/[x]?q=12#%C3%A9"): USERINFO_DECODED,
    ("HTTPS://us%65r@:sub.example.com:08080/[x]?q=(\\d+)#é",
     "https://us%65r@Shop.example.com:8080/[x]?q=12#%C3%A9"): USERINFO_DECODED,
    ("(https?)://us%65r@*:08080/foo/:bar+?q=:q#",
     "https://us%65r@example.com:8080/foo/a/b/c?q=search#"): USERINFO_DECODED,
    ("http{s}?://us%65r@[*\\:1]:8{0}?80/foo/*#", "https://us%65r@[::ab:1]:8080/foo/"): USERINFO_DECODED,
    ("http{s}?://us%65r@[*\\:1]:8{0}?80/foo/*#", "http://us%65r@[2001:db8::1]:880/foo/#"): USERINFO_DECODED,
    ("https://user@example.com/*", "https://us%65r@example.com/"): USERINFO_DECODED,
    ("(https?)://us%65r@*:8{0}?80/foo/:bar+?q=a'b#sec-(\\d+)",
     "http://us%65r@example.com:880/foo/a?q=a'b#sec-1"): USERINFO_DECODED,
    (":scheme://us%65r@[\\:\\:1]:8{0}?80/foo{/bar}??q=a'b#",
     "https://us%65r@[::1]:8080/foo/bar?q=a%27b"): USERINFO_DECODED,
    ("https://caf%C3%A9\\:p%61ss@example.com", "https://café:p%61ss@example.com/"): USERINFO_DECODED,
    ("non-special://host/p a", None): NON_SPECIAL_PATH,
    ("non-special://host/p a", "non-special://host/p%20a"): NON_SPECIAL_PATH,
    ("https://example.com/{", None):
        "the engine accepts a '{' without its '}' and drops it (pathname '/'); the standard refuses it "
        "(WPT #278: 'https://foo{@example.com')",
    ("https://example.com/()", None):
        "the engine accepts an empty regexp group '()'; the standard's tokenizer refuses one",
}

# (pattern, url or None) -> why our answer departs from the standard's on purpose.
LINEAR_TIME = ("regexp groups compile to RE2, which has no look-around or back-references, so that matching "
               "stays linear-time; the standard (and the engine) accept them")
OUR_DIFFERENCES = {
    ("https://example.com/(a(?=b)b)", None): LINEAR_TIME,
    ("https://example.com/(a(?<!x)b)", None): LINEAR_TIME,
    ("https://example.com/(\\1)", None): LINEAR_TIME,
}

# pattern -> a fault of ours still to be fixed, which makes every answer for the pattern
# differ. An entry that no longer differs is only reported, so that the fix does not
# fail this test; remove it then.
OURS_TO_FIX = {}


def choose(rng, options, weights=None):
    return rng.choices(options, weights=weights)[0] if weights else rng.choice(options)


def pattern_text(parts):
    protocol, userinfo, host, port, path, search, fragment = (parts[name][0] for name in PARTS)
    text = f"{protocol}://"
    if userinfo is not None:
        text += f"{userinfo}@"
    text += host
    if port is not None:
        text += f":{port}"
    text += path or ""
    if search is not None:
        text += f"?{search}"
    if fragment is not None:
        text += f"#{fragment}"
    return text


def url_text(values):
    protocol, userinfo, host, port, path, search, fragment = (values[name] for name in PARTS)
    text = f"{protocol}://{userinfo or ''}{host}"
    if port is not None:
        text += f":{port}"
    text += path or ""
    if search is not None:
        text += f"?{search}"
    if fragment is not None:
        text += f"#{fragment}"
    return text


def generate_cases():
    """A fixed list of {"pattern", "urls"} cases: random patterns built from the parts above,
    each with URLs made to match it and URLs that change one part to one it should not
    match, then the hand-written cases."""
    rng = random.Random(SEED)
    cases, seen = [], set()
    while len(cases) < GENERATED_PATTERNS:
        parts = {name: choose(rng, options, PART_WEIGHTS.get(name)) for name, options in PARTS.items()}
        # A '?' after a group is its modifier, not the start of the search: the pathname
        # takes in what follows. Keep some of those, but mostly leave the search out.
        if parts["search"][0] is not None and ENDS_IN_GROUP.search(parts["path"][0] or "") and rng.random() < 0.7:
            parts["search"] = SEARCHES[0]
        # Parts left out after a given one are empty, not wildcards (the pathname "/").
        if parts["path"][0] is None and (parts["search"][0] is not None or parts["hash"][0] is not None):
            parts["path"] = (None, ["/", None], ["/a"])
        if parts["search"][0] is None and parts["hash"][0] is not None:
            parts["search"] = (None, [None], ["q=1"])
        text = pattern_text(parts)
        if text in seen:
            continue
        seen.add(text)
        urls = []
        for _ in range(2):
            urls.append(url_text({name: rng.choice(part[1]) for name, part in parts.items()}))
        mismatching = [name for name, part in parts.items() if part[2]]
        for name in rng.sample(mismatching, min(2, len(mismatching))):
            values = {other: rng.choice(part[1]) for other, part in parts.items()}
            values[name] = rng.choice(parts[name][2])
            urls.append(url_text(values))
        if rng.random() < 0.1:
            urls.append(rng.choice(NON_URLS))
        cases.append({"pattern": text, "urls": list(dict.fromkeys(urls))})
    for text, urls in WRITTEN_CASES:
        cases.append({"pattern": text, "urls": urls})
    return cases


def run_probe(cases):
    result = subprocess.run([PROBE], input=json.dumps(cases), capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"url_pattern_probe failed ({result.returncode}): {result.stderr}")
    return json.loads(result.stdout)


def for_engine(cases):
    """The cases as the page gets them: without the pairs that crash the engine."""
    return [{"pattern": case["pattern"],
             "urls": [url for url in case["urls"] if (case["pattern"], url) not in ENGINE_CRASHES]}
            for case in cases]


def with_crashed_pairs(cases, results):
    """The engine's results with None back in place of each pair it was not asked about."""
    for case, result in zip(cases, results):
        if result.get("ok"):
            tests = iter(result["tests"])
            result["tests"] = [None if (case["pattern"], url) in ENGINE_CRASHES else next(tests)
                               for url in case["urls"]]
    return results


def differences(case, ours, engine):
    """The points where the two answers differ, as (url or None, what, ours, engine)."""
    if ours["ok"] != engine["ok"]:
        return [(None, "constructor", ours.get("error", "accepted"), engine.get("error", "accepted"))]
    if not ours["ok"]:
        return []
    found = [(None, name, ours["components"][name], engine["components"][name])
             for name in COMPONENTS if ours["components"][name] != engine["components"][name]]
    if isinstance(engine.get("hasRegExpGroups"), bool) and engine["hasRegExpGroups"] != ours["hasRegExpGroups"]:
        found.append((None, "hasRegExpGroups", ours["hasRegExpGroups"], engine["hasRegExpGroups"]))
    for url, mine, theirs in zip(case["urls"], ours["tests"], engine["tests"]):
        if theirs is not None and mine != theirs:
            found.append((url, "test" if mine.get("match") != theirs.get("match") else "exec", mine, theirs))
    return found


def requires_probe(test):
    return unittest.skipUnless(PROBE and Path(PROBE).exists(), "SELVARINE_URL_PATTERN_PROBE is not set")(test)


@requires_probe
class GeneratedCases(unittest.TestCase):
    def test_are_fixed_and_both_match_and_miss(self):
        cases = generate_cases()
        self.assertEqual(cases, generate_cases())
        results = run_probe(cases)
        outcomes = [outcome.get("match") for result in results for outcome in result.get("tests", [])]
        self.assertGreaterEqual(len(outcomes), 300)
        self.assertGreaterEqual(outcomes.count(True), 150)
        self.assertGreaterEqual(outcomes.count(False), 150)
        self.assertGreaterEqual(sum(1 for result in results if not result["ok"]), 20)


@requires_probe
class UrlPatternAgainstEngine(EndToEndTest):
    window_manager = False

    def engine_results(self, cases):
        self.site.serve("/url-pattern-cases.json", json.dumps(for_engine(cases)), content_type="application/json")
        self.launch("url_pattern_engine.html")
        report = self.site.wait_report("url-pattern-engine", timeout=120)
        self.assertNotIn("failed", report)
        self.assertNotIn("unsupported", report, report.get("userAgent"))
        self.assertEqual(len(report["results"]), len(cases))
        return report.get("userAgent"), with_crashed_pairs(cases, report["results"])

    def test_matcher_agrees_with_engine(self):
        cases = generate_cases()
        ours = run_probe(cases)
        self.assertEqual(len(ours), len(cases))
        user_agent, engine = self.engine_results(cases)

        known = {**ENGINE_DIFFERENCES, **OUR_DIFFERENCES}
        unexpected, explained, used, to_fix = [], [], set(), set()
        pairs = agreed = 0
        for case, mine, theirs in zip(cases, ours, engine):
            found = differences(case, mine, theirs)
            differing = {url for url, *_ in found}
            # A pattern without URLs, or one both refuse, counts as one pair.
            for url in (case["urls"] if mine["ok"] and case["urls"] else [None]):
                if (case["pattern"], url) not in ENGINE_CRASHES:
                    pairs += 1
                    agreed += None not in differing and url not in differing
            for url, what, mine_value, theirs_value in found:
                key = (case["pattern"], url)
                line = f"{case['pattern']!r} {url!r} {what}: ours {mine_value!r}, engine {theirs_value!r}"
                if key in known:
                    used.add(key)
                    explained.append(f"{line}: {known[key]}")
                elif case["pattern"] in OURS_TO_FIX:
                    to_fix.add(case["pattern"])
                    explained.append(f"{line}: TO FIX: {OURS_TO_FIX[case['pattern']]}")
                else:
                    unexpected.append(line)
        print(f"\n{user_agent}\n{len(cases)} patterns, {pairs} pattern/URL pairs compared: {agreed} agree, "
              f"{pairs - agreed} differ; {len(ENGINE_CRASHES)} pairs not asked of the engine", file=sys.stderr)
        for (pattern, url), (reason, _) in ENGINE_CRASHES.items():
            print(f"not asked: {pattern!r} {url!r}: {reason}", file=sys.stderr)
        for line in explained:
            print(f"known: {line}", file=sys.stderr)
        for pattern in sorted(set(OURS_TO_FIX) - to_fix):
            print(f"now agrees, remove from OURS_TO_FIX: {pattern!r}", file=sys.stderr)
        for line in unexpected:
            print(f"DIFFERS: {line}", file=sys.stderr)

        # The pairs the engine cannot be asked about get the standard's answer from us.
        by_pattern = {case["pattern"]: (case, mine) for case, mine in zip(cases, ours)}
        for (pattern, url), (_, groups) in ENGINE_CRASHES.items():
            case, mine = by_pattern[pattern]
            outcome = mine["tests"][case["urls"].index(url)]
            self.assertEqual((outcome.get("match"), outcome.get("groups", {}).get("pathname")), (True, groups), url)

        self.assertEqual(unexpected, [])
        self.assertEqual(sorted(set(known) - used, key=str), [], "listed differences that no longer occur")


if __name__ == "__main__":
    unittest.main()
