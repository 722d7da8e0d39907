#!/usr/bin/env python3
"""Checks that every name a document cites in backticks still exists in the repository.

    scripts/check-doc-names.py [FILE.md ...]

Without files: docs/ARCHITECTURE.md and every README.md of the source folders. A cited name is
  - a path (it holds a slash or ends in a file extension): a tracked file or folder, taken from the
    repository's root, from the document's folder, or, for a bare file name, anywhere;
  - an identifier (letters, digits, '_', '::', a trailing '()'): a whole word of some tracked source
    file outside docs/ (for A::b, its last part);
anything else in backticks (a command line, a value, a string) is not checked. A relative link must
name a file that exists. Prints each missing
name with its line and exits 1 when there is one.
"""
import os
import re
import subprocess
import sys

ROOT = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                      check=True).stdout.strip()
EXTENSIONS = (".h", ".cpp", ".c", ".inc", ".sh", ".py", ".json", ".plist", ".cmake", ".md", ".txt",
              ".bdb", ".xml", ".qrc", ".desktop", ".in", ".strings")
IDENTIFIER = re.compile(r"^~?[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)*(\(\))?$")
SOURCE_SUFFIXES = (".h", ".cpp", ".c", ".inc", ".sh", ".py", ".cmake", ".txt", ".json", ".plist", ".in",
                   "Makefile")


def tracked_files():
    out = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT, capture_output=True,
                         text=True, check=True).stdout
    return [f for f in out.splitlines() if os.path.exists(os.path.join(ROOT, f))]


def main(argv):
    files = tracked_files()
    paths = set(files)
    folders = {os.path.dirname(f) for f in files}
    while True:
        parents = {os.path.dirname(d) for d in folders} - folders
        if not parents:
            break
        folders |= parents
    basenames = {os.path.basename(f) for f in files} | {os.path.basename(d) for d in folders}
    docs = argv or ["docs/ARCHITECTURE.md"] + sorted(
        f for f in files if os.path.basename(f) == "README.md" and "/" in f and not f.startswith("tests/fixtures"))
    words = set()
    texts = []
    for f in files:
        if f.startswith("docs/") or not f.endswith(SOURCE_SUFFIXES) or "fixtures" in f:
            continue
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as source:
            text = source.read()
        texts.append(text)
        words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text))
        words.add(os.path.basename(f))
    words |= {os.path.basename(d) for d in folders}
    everything = "\n".join(texts)
    missing = 0
    for doc in docs:
        here = os.path.dirname(doc)
        with open(os.path.join(ROOT, doc), encoding="utf-8") as text:
            lines = text.read().splitlines()
        in_code = False
        for number, line in enumerate(lines, 1):
            if line.startswith("```"):
                in_code = not in_code
                continue
            if in_code:
                continue
            for link in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", line):
                if not link.startswith(("http:", "https:", "mailto:")) and not os.path.exists(
                        os.path.join(ROOT, here, link)):
                    print(f"{doc}:{number}: no file {link} for its link")
                    missing += 1
            for name in re.findall(r"`([^`]+)`", line):
                problem = check(name.strip(), here, paths, folders, basenames, words, everything)
                if problem:
                    print(f"{doc}:{number}: {problem}")
                    missing += 1
    return 1 if missing else 0


def check(name, here, paths, folders, basenames, words, everything):
    if " " in name or "=" in name or not name:
        return None
    if "/" in name or name.endswith(EXTENSIONS):
        path = name.rstrip("/")
        if path.startswith("./"):
            path = path[2:]
        if any(c in path for c in "*<>{}:$") or path.startswith(("-", "~", "http", "/", ".")):
            return None
        # The installed tree's paths (bin/torvanex, share/torvanex, lib/tvx-toolbox), a bundle's
        # inside (Contents/Linux), a MIME type (text/uri-list).
        if path.split("/")[0] in ("bin", "lib", "share", "Contents", "text", "application"):
            return None
        # A file the build or the program makes, named in the code (Zava32.bdb).
        if "/" not in path and path in everything:
            return None
        for candidate in (path, os.path.normpath(os.path.join(here, path))):
            if candidate in paths or candidate in folders:
                return None
        if "/" not in path and path in basenames:
            return None
        # A path given from within its part's folder (`linux/`, `qt/Face.h`), a file named without
        # its extension (`engine/burn/process/BurnPlan`) or by the end of its name (`_Window.cpp`).
        ends = ("/" + path, "/" + path + ".h", "/" + path + ".cpp")
        if any(("/" + p).endswith(ends) for p in paths) or any(("/" + d).endswith("/" + path) for d in folders):
            return None
        if path.startswith("_") and any(b.endswith(path) for b in basenames):
            return None
        return f"no file or folder {name}"
    if IDENTIFIER.match(name):
        last = name.removesuffix("()").split("::")[-1].lstrip("~")
        if last in words:
            return None
        # A module prefix (`DC_`, `MMC_`) or a family's ending (`_Window`): some name has it.
        if last.endswith("_") and any(w.startswith(last) for w in words):
            return None
        if last.startswith("_") and any(w.endswith(last) for w in words):
            return None
        return f"no name {name} in the code"
    return None


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
