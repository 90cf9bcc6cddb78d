#!/usr/bin/env python3
"""The layer check on a small fixture tree: it passes the clean tree and
names the file and line of each wrong include."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).with_name("check_layers.py")

# name, folder, sources, links
TARGETS = [
    ("platform_base", "platform/base", "Text.cpp", ""),
    ("catalog", "catalog", "Store.cpp", "platform_base"),
    ("cdda_types", "cdda", "Types.cpp", ""),
    ("audio", "audio", "Chain.cpp", "platform_base"),
    ("encoder_library", "encoder/library", "Lib.cpp", ""),
    ("encoder_service", "encoder/service", "Svc.cpp", "platform_base"),
    ("mainwindow_texts", "mainwindow", "Texts.cpp", "platform_base"),
    ("mainwindow", "mainwindow", "Main.cpp;Main.h", "mainwindow_texts;catalog;audio"),
    ("main_test", "tests/mainwindow", "MainTest.cpp;$<TARGET_OBJECTS:test_main>", "mainwindow"),
    ("test_main", "tests/support", "TestMain.cpp", ""),
]

# Every file of the clean tree and what it includes.
FILES = {
    "platform/base/Text.h": [],
    "platform/base/Text.cpp": ["platform/base/Text.h", "<vector>"],
    "catalog/Store.h": [],
    "catalog/Store.cpp": ["catalog/Store.h", "platform/base/Text.h"],
    "cdda/Types.h": [],
    "cdda/Types.cpp": ["cdda/Types.h"],
    "audio/Chain.cpp": ["platform/base/Text.h"],
    "encoder/library/Lib.h": [],
    "encoder/library/Lib.cpp": ["encoder/library/Lib.h"],
    "encoder/service/Svc.cpp": ["platform/base/Text.h"],
    "mainwindow/Texts.h": ["platform/base/Text.h"],
    "mainwindow/Texts.cpp": ["mainwindow/Texts.h"],
    "mainwindow/Main.h": ["mainwindow/Texts.h"],
    # platform/base through audio's links, catalog directly.
    "mainwindow/Main.cpp": ["mainwindow/Main.h", "catalog/Store.h", "platform/base/Text.h"],
    "tests/support/TestMain.h": [],
    "tests/support/TestMain.cpp": ["tests/support/TestMain.h"],
    "tests/mainwindow/MainTest.cpp": ["tests/support/TestMain.h", "mainwindow/Main.h", "catalog/Store.h"],
}


def make_tree(root, files, targets):
    for path, includes in files.items():
        lines = ["// fixture", ""]
        for include in includes:
            lines.append(f"#include {include}" if include.startswith("<") else f'#include "{include}"')
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text("\n".join(lines) + "\n")
    rows = ["\t".join((name, folder, ";".join(f"{folder}/{s}" if not s.startswith("$<") else s
                                             for s in sources.split(";") if s), links))
            for name, folder, sources, links in targets]
    (root / "targets.tsv").write_text("\n".join(rows) + "\n")


def run_check(files=FILES, targets=TARGETS):
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        make_tree(root, files, targets)
        done = subprocess.run([sys.executable, str(CHECK), "--source", str(root),
                               "--map", str(root / "targets.tsv")],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def with_include(path, header):
    files = {name: list(includes) for name, includes in FILES.items()}
    files[path].append(header)
    return files


class LayerCheckTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, output = run_check()
        self.assertEqual(code, 0, output)
        self.assertIn("layers hold", output)

    def test_each_wrong_include_is_named_with_its_file_and_line(self):
        # The first include of a fixture file is on line 3.
        cases = [
            ("a higher layer", "catalog/Store.cpp", "mainwindow/Main.h",
             "catalog/Store.cpp:5 includes mainwindow/Main.h: layer mainwindow is above catalog"),
            ("a lower layer it does not link", "audio/Chain.cpp", "cdda/Types.h",
             "audio/Chain.cpp:4 includes cdda/Types.h: audio does not link cdda_types"),
            ("an unlinked sibling of its own layer", "encoder/service/Svc.cpp", "encoder/library/Lib.h",
             "encoder/service/Svc.cpp:4 includes encoder/library/Lib.h: "
             "encoder_service does not link encoder_library"),
            ("a header listed by another target of its own folder", "mainwindow/Texts.cpp",
             "mainwindow/Main.h",
             "mainwindow/Texts.cpp:4 includes mainwindow/Main.h: mainwindow_texts does not link mainwindow"),
            ("a header owned by its stem, from a header", "mainwindow/Texts.h", "mainwindow/Main.h",
             "mainwindow/Texts.h:4 includes mainwindow/Main.h: mainwindow_texts does not link mainwindow"),
            ("a test that does not link what it includes", "tests/mainwindow/MainTest.cpp", "cdda/Types.h",
             "tests/mainwindow/MainTest.cpp:6 includes cdda/Types.h: main_test does not link cdda_types"),
        ]
        for shows, path, header, expected in cases:
            with self.subTest(shows):
                code, output = run_check(files=with_include(path, header))
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output.splitlines())
                self.assertIn("1 include(s) break the layers", output)

    def test_a_link_made_later_allows_the_include(self):
        targets = [(n, f, s, "platform_base;cdda_types" if n == "audio" else l) for n, f, s, l in TARGETS]
        code, output = run_check(files=with_include("audio/Chain.cpp", "cdda/Types.h"), targets=targets)
        self.assertEqual(code, 0, output)

    def test_a_header_no_target_exposes_is_reported(self):
        files = with_include("catalog/Store.cpp", "loose/Stray.h")
        files["loose/Stray.h"] = []
        code, output = run_check(files=files)
        self.assertEqual(code, 1, output)
        self.assertIn("catalog/Store.cpp:5 includes loose/Stray.h: no target exposes it", output)


if __name__ == "__main__":
    unittest.main()
