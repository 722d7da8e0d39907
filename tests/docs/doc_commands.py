#!/usr/bin/env python3
"""Runs the commands the README and docs/*.md show, so none goes stale.

  doc_commands.py SOURCE_DIR BUILD_DIR

A fenced block whose info string is `sh` is run by bash (-e -u -o pipefail) in a folder of its own
that links `build/default` and `platform` into the tree; it must end with status 0. The README's
blocks find nothing else there, as in a fresh clone (they make what they use); the docs' blocks find
the inputs the pages name (Photos/, song1.wav, song2.wav, disc.iso). A block marked `sh ci` is run by CI: each
of its lines must be a command of .ci/run. Any other fenced block names its language (json, text...) and
is not run. Exit 77 when an outside program the inputs need is missing.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(.*)$")


def blocks(path):
    """(line number, info string, text) of each fenced block of a Markdown file."""
    out, info, start, lines = [], None, 0, []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            m = FENCE.match(line.rstrip("\n"))
            if m and info is None:
                info, start, lines = m.group(1).strip(), n, []
            elif m and line.strip() == "```":
                out.append((start, info, "".join(lines)))
                info = None
            elif info is not None:
                lines.append(line)
    if info is not None:
        raise SystemExit(f"{path}:{start}: a fenced block is not closed")
    return out


def make_inputs(folder, build):
    photos = os.path.join(folder, "Photos")
    os.makedirs(os.path.join(photos, "Summer"))
    with open(os.path.join(photos, "readme.txt"), "w") as f:
        f.write("Pictures of the year\n")
    with open(os.path.join(photos, "Summer", "beach.jpg"), "wb") as f:
        f.write(os.urandom(300000))
    for name, tone in (("song1.wav", "440"), ("song2.wav", "660")):
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", os.path.join(folder, name),
                        "synth", "3", "sine", tone], check=True)
    subprocess.run([os.path.join(build, "tools/mkimage/mkimage"), "--format", "0x200", photos,
                    os.path.join(folder, "disc.iso")], check=True, stdout=subprocess.DEVNULL)


def main():
    src, build = sys.argv[1], sys.argv[2]
    for tool in ("sox", "bash", "isoinfo"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed")
            return 77
    ci = [line.strip() for line in open(os.path.join(src, ".ci/run"), encoding="utf-8")]
    ci = [line for line in ci if line and not line.startswith("#")]
    pages = [os.path.join(src, "README.md")] + sorted(glob.glob(os.path.join(src, "docs", "*.md")))
    work = tempfile.mkdtemp(prefix="docs-commands-")
    failures, ran = [], 0
    try:
        inputs = os.path.join(work, "inputs")
        os.makedirs(inputs)
        make_inputs(inputs, build)
        for page in pages:
            rel = os.path.relpath(page, src)
            for line, info, text in blocks(page):
                where = f"{rel}:{line}"
                if info == "":
                    failures.append(f"{where}: a fenced block names no language (sh, sh ci, json, ...)")
                elif info == "sh ci":
                    for command in text.splitlines():
                        command = command.strip()
                        if command and not any(re.search(r"(^|[ (;&])" + re.escape(command) + r"($|[ );&])", line)
                                               for line in ci):
                            failures.append(f"{where}: CI does not run \"{command}\" (.ci/run)")
                elif info == "sh":
                    folder = os.path.join(work, f"block-{ran}")
                    if rel == "README.md":
                        os.makedirs(folder)
                    else:
                        shutil.copytree(inputs, folder, symlinks=True)
                    os.makedirs(os.path.join(folder, "build"))
                    os.symlink(build, os.path.join(folder, "build", "default"))
                    os.symlink(os.path.join(src, "platform"), os.path.join(folder, "platform"))
                    env = dict(os.environ)
                    env.pop("TVX_SIMULATED_DRIVES", None)
                    print(f"== {where}\n{text}", flush=True)
                    r = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=folder, env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                       timeout=240)
                    print(r.stdout[-4000:], flush=True)
                    if r.returncode != 0:
                        failures.append(f"{where}: the block ended with status {r.returncode}")
                    ran += 1
    finally:
        subprocess.run(["chmod", "-R", "u+rwX", work], check=False)
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print(f"{ran} blocks of commands ran; every CI command is in .ci/run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
