#!/usr/bin/env python3
"""Holds the layers of the source tree.

Reads the target map the build writes (one target a line, tab-separated:
name, folder, sources, links; lists separated by ';') and every C/C++ file
in the targets' folders. Reports `file:line includes X` for each include of
a header of a higher layer, or of a target the including file's target does
not link, directly or through the targets it links.

Layers, lowest first: platform; catalog, cdda, encoder; audio; dialogs,
library, internet; mainwindow, player; tests, tools and bench above all.
"""

import argparse
import re
import sys
from pathlib import Path

LAYERS = {
    "platform": 0,
    "catalog": 1, "cdda": 1, "encoder": 1,
    "audio": 2,
    "dialogs": 3, "library": 3, "internet": 3,
    "mainwindow": 4, "player": 4,
    "tests": 5, "tools": 5, "bench": 5,
}
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}
HEADER_SUFFIXES = {".h", ".hpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
TARGET_REF = re.compile(r"\$<(?:TARGET_OBJECTS|LINK_ONLY|TARGET_NAME):([^>]+)>")


class Target:
    def __init__(self, name, folder, sources, links):
        self.name = name
        self.folder = folder
        self.sources = sources
        self.links = links


def split_list(text):
    return [item for item in text.split(";") if item]


def read_map(path):
    """The targets of the map, with their links narrowed to targets of ours."""
    targets = {}
    for number, line in enumerate(Path(path).read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 4:
            raise SystemExit(f"{path}:{number}: expected 4 tab-separated fields")
        name, folder, sources, links = fields
        files, refs = set(), set()
        for source in split_list(sources):
            refs.update(TARGET_REF.findall(source))
            if not source.startswith("$<"):
                files.add(source)
        for link in split_list(links):
            found = TARGET_REF.findall(link)
            refs.update(found if found else [link])
        targets[name] = Target(name, folder.strip("/"), files, refs)
    for target in targets.values():
        target.links = {link for link in target.links if link in targets and link != target.name}
    return targets


def closures(targets):
    result = {}
    for name in targets:
        seen, stack = set(), [name]
        while stack:
            for link in targets[stack.pop()].links:
                if link not in seen:
                    seen.add(link)
                    stack.append(link)
        result[name] = seen | {name}
    return result


def layer_of(path):
    return LAYERS.get(path.split("/", 1)[0])


def layer_name(path):
    return path.split("/", 1)[0]


class Owners:
    """Which targets a file belongs to: the targets that list it; for an
    unlisted header, the targets with a source of the same stem in its
    folder; else every target of its folder."""

    def __init__(self, targets):
        self.listed, self.stems, self.folders = {}, {}, {}
        for target in targets.values():
            self.folders.setdefault(target.folder, set()).add(target.name)
            for source in target.sources:
                self.listed.setdefault(source, set()).add(target.name)
                stem = str(Path(source).with_suffix(""))
                self.stems.setdefault(stem, set()).add(target.name)

    def __call__(self, path):
        if path in self.listed:
            return self.listed[path]
        if Path(path).suffix in HEADER_SUFFIXES:
            stem = str(Path(path).with_suffix(""))
            if stem in self.stems:
                return self.stems[stem]
        return self.folders.get(str(Path(path).parent), set())


def check(source_root, targets):
    """The violations, as `file:line includes X ...` texts, and the number of
    files read."""
    root = Path(source_root)
    owners = Owners(targets)
    reach = closures(targets)
    folders = sorted({target.folder for target in targets.values()})
    problems, files = [], 0
    for folder in folders:
        directory = root / folder
        if not directory.is_dir():
            continue
        for path in sorted(directory.iterdir()):
            if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
                continue
            files += 1
            relative = f"{folder}/{path.name}" if folder else path.name
            mine = owners(relative)
            allowed = set().union(*(reach[name] for name in mine)) if mine else set()
            text = path.read_text(errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                if not (root / header).is_file():
                    continue  # a system or outside header
                where = f"{relative}:{number} includes {header}"
                own_layer, its_layer = layer_of(relative), layer_of(header)
                if own_layer is not None and its_layer is not None and its_layer > own_layer:
                    problems.append(f"{where}: layer {layer_name(header)} is above "
                                    f"{layer_name(relative)}")
                    continue
                theirs = owners(header)
                if not theirs:
                    problems.append(f"{where}: no target exposes it")
                elif not (theirs & allowed):
                    problems.append(f"{where}: {', '.join(sorted(mine)) or 'no target'} does not link "
                                    f"{' or '.join(sorted(theirs))}")
    return problems, files


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the source tree's root")
    parser.add_argument("--map", required=True, help="the target map the build wrote")
    args = parser.parse_args(argv)
    problems, files = check(args.source, read_map(args.map))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layers")
        return 1
    print(f"layers hold: {files} files checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
