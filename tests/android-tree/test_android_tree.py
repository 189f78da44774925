"""Cases for tools/android_tree.py: how it reads Blueprint files, applies
defaults, judges flags and reads version scripts and init files. Run by
tools/check-android-tree.sh before it trusts the helper:

    python3 -m unittest discover -s tests/android-tree
"""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import android_tree as at  # noqa: E402


def parse(text):
    return at.Parser(text, Path("Android.bp")).file()


class BlueprintValues(unittest.TestCase):
    # (Blueprint text of one module "m", property, value it must have)
    CASES = [
        ('m { name: "m", srcs: ["a.cpp", "b.cpp",], }', "srcs", ["a.cpp", "b.cpp"]),
        ('v = ["a.cpp"]\nv += ["b.cpp"]\nm { name: "m", srcs: v + ["c.cpp"] }', "srcs", ["a.cpp", "b.cpp", "c.cpp"]),
        ('p = "lib"\nm { name: p + "x" }', "name", "libx"),
        ('// one\n/* two\n three */ m { name: "m", // after\n stem: "s" }', "stem", "s"),
        ('m { name: "m", vendor: true, n: 3 + 4 }', "n", 7),
        ('m { name: "m", vendor: false }', "vendor", False),
        ('m { name: "m", arch: { arm: { cflags: ["-DARM"] } } }', "arch", {"arm": {"cflags": ["-DARM"]}}),
        ('m { name: "m", cflags: ["-DQ=\\"x\\""] }', "cflags", ['-DQ="x"']),
        ('m { name: "m", stem: `raw\\n` }', "stem", "raw\\n"),
        ('m { name: "m", srcs: [] }', "srcs", []),
    ]

    def test_values(self):
        for text, prop, want in self.CASES:
            with self.subTest(text=text):
                (module,) = parse(text)
                self.assertEqual(module.props[prop], want)


class BlueprintErrors(unittest.TestCase):
    CASES = [
        'm { name: "m", srcs: [',  # cut short
        'm { name: "m" srcs: [] }',  # no comma between properties
        'm { name: "m", srcs: v }',  # unknown variable
        'm { name: "m", srcs: ["a"] + "b" }',  # list plus string
        'm { name: "m", name: "n" }',  # a property twice
        'm { name: "m", cflags: [-DX] }',  # unquoted flag
        'v += ["a"]',  # appending to nothing
        'm = "a" m',  # module without a body
    ]

    def test_rejected(self):
        for text in self.CASES:
            with self.subTest(text=text):
                with self.assertRaises(at.BlueprintError):
                    parse(text)


class Defaults(unittest.TestCase):
    def tree(self, text):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        (Path(tmp.name) / "Android.bp").write_text(text)
        faults = at.Faults()
        return at.Tree(Path(tmp.name), faults), faults

    def test_lists_join_defaults_first_and_values_are_the_modules(self):
        tree, faults = self.tree("""
cc_defaults { name: "a", cflags: ["-DA"], cpp_std: "c++17", shared_libs: ["liblog"] }
cc_defaults { name: "b", defaults: ["a"], cflags: ["-DB"] }
cc_library_static { name: "m", defaults: ["b"], cflags: ["-DM"], cpp_std: "c++20" }
""")
        self.assertEqual(faults.items, [])
        m = tree.by_name["m"]
        self.assertEqual(m.get("cflags"), ["-DA", "-DB", "-DM"])
        self.assertEqual(m.get("cpp_std"), "c++20")
        self.assertEqual(m.get("shared_libs"), ["liblog"])
        self.assertNotIn("defaults", m.resolved)

    def test_two_defaults_in_their_order(self):
        tree, _ = self.tree("""
cc_defaults { name: "a", cflags: ["-DA"] }
cc_defaults { name: "b", cflags: ["-DB"] }
cc_binary { name: "m", defaults: ["a", "b"] }
""")
        self.assertEqual(tree.by_name["m"].get("cflags"), ["-DA", "-DB"])

    def test_faults(self):
        # (text, words the fault must contain)
        cases = [
            ('cc_binary { name: "m", defaults: ["none"] }', "defaults none"),
            ('cc_binary { name: "d" }\ncc_binary { name: "m", defaults: ["d"] }', "defaults d"),
            ('cc_binary { name: "m" }\ncc_binary { name: "m" }', "name already used"),
            ('cc_binary { srcs: ["a.cpp"] }', "has no name"),
            ('cc_binary { name: "m", srcs: [ }', "does not parse"),
        ]
        for text, words in cases:
            with self.subTest(text=text):
                _, faults = self.tree(text)
                self.assertTrue(any(words in f for f in faults.items), faults.items)


class FlagRules(unittest.TestCase):
    # (property, flag, rejected by the platform's build)
    CASES = [
        ("cflags", "-DX=1", False),
        ("cflags", "-Wall", False),
        ("cflags", "-Iinclude", True),
        ("cflags", "-isystem/usr/include", True),
        ("cflags", "-O2 -g", True),
        ("cflags", "Wall", True),
        ("cflags", "-w", True),
        ("cppflags", "-Isrc", True),
        ("ldflags", "-Wl,-z,now", False),
        ("ldflags", "-pie", False),
        ("ldflags", "-llog", True),
        ("ldflags", "-L/usr/lib", True),
        ("ldflags", "-Wl,--version-script,x.map", True),
    ]

    def test_rules(self):
        for prop, flag, rejected in self.CASES:
            with self.subTest(flag=flag):
                self.assertEqual(bool(at.soong_flag_faults(prop, [flag])), rejected)


class InstallPaths(unittest.TestCase):
    CASES = [
        ('cc_binary { name: "tramix" }', "/system/bin/tramix"),
        ('cc_binary { name: "tramix", stem: "atd" }', "/system/bin/atd"),
        ('cc_binary { name: "tramix", vendor: true }', "/vendor/bin/tramix"),
        ('cc_binary { name: "tramix", proprietary: true, relative_install_path: "hw" }', "/vendor/bin/hw/tramix"),
        ('cc_binary { name: "tramix", product_specific: true }', "/product/bin/tramix"),
    ]

    def test_paths(self):
        for text, want in self.CASES:
            with self.subTest(text=text):
                (m,) = parse(text)
                m.resolved = m.props
                self.assertEqual(at.install_path(m), want)


class Files(unittest.TestCase):
    def test_version_script_names(self):
        cases = [
            ("{\n  global:\n    a;\n    b;\n  local: *;\n};\n", ["a", "b"]),
            ("/* a; */ { global: c; local: *; };", ["c"]),
            ("# note: d;\n{ global:\n e;\n};", ["e"]),
            ("{ local: *; };", []),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(at.version_script_names(text), want)

    def test_rc_services(self):
        text = ("# service old /system/bin/old\n"
                "service tramix /system/bin/tramix\n"
                "    class main\n"
                "on boot\n"
                "    start tramix\n"
                "service other /vendor/bin/other --flag\n")
        self.assertEqual(at.rc_services(text),
                         [("tramix", "/system/bin/tramix", 2), ("other", "/vendor/bin/other", 6)])

    def test_library_names(self):
        cases = [("liblog.so", "liblog"), ("libcrypto.so.3", "libcrypto"), ("libc.so.6", "libc"),
                 ("libkbridge.2.5.so", "libkbridge.2.5"), ("ld-linux-armhf.so.3", "ld-linux-armhf")]
        for entry, want in cases:
            with self.subTest(entry=entry):
                self.assertEqual(at.library_name(entry), want)


if __name__ == "__main__":
    unittest.main()
