#!/usr/bin/env python3
"""Every scenario scripts/gui-shot.sh takes is named where docs/application.md shows its usage.

  shot_scenarios.py SOURCE_DIR
"""
import re
import sys

src = sys.argv[1]
with open(f"{src}/scripts/gui-shot.sh", encoding="utf-8") as f:
    script = f.read()
# The scenarios are the labels of the script's `case "$scenario" in` block.
block = script[script.index('case "$scenario" in'):]
block = block[:block.index("\nesac")]
scenarios = re.findall(r"^([a-z0-9-]+)\)$", block, re.M)
with open(f"{src}/docs/application.md", encoding="utf-8") as f:
    usage = re.search(r"`scripts/gui-shot\.sh ([a-z0-9|-]+) <folder>`", f.read())
if not usage:
    sys.exit("docs/application.md shows no usage of scripts/gui-shot.sh")
named = usage.group(1).split("|")
missing = [s for s in scenarios if s not in named]
unknown = [s for s in named if s not in scenarios]
if len(scenarios) < 5 or missing or unknown:
    sys.exit(f"gui-shot.sh scenarios {scenarios}; docs/application.md names {named}: "
             f"missing {missing}, unknown {unknown}")
print(f"docs/application.md names the {len(scenarios)} scenarios of gui-shot.sh")
