#!/usr/bin/env python3
"""Every GUIMsgs key the windows use has its text in resources/GUIMsgs.plist.

Keys are found where the windows' code names them: guiMsg("..."), the key arguments of the outlet
makers, sheet titles, alert keys, `...Key = "..."` fields and the literals returned by functions
whose name ends in Key. A key missing from the table would show on screen as the raw key."""
import pathlib, plistlib, re, sys

root = pathlib.Path(sys.argv[1])
table = plistlib.loads((root / "resources/GUIMsgs.plist").read_bytes())

S = r'"((?:[^"\\]|\\.)+)"'
patterns = [
    re.compile(r'guiMsg\(\s*' + S + r'\s*\)'),
    re.compile(r'outlet(?:Button|CheckBox|Label|Field)\(\s*[^,]+,\s*"[^"]*",\s*' + S + r'\s*\)'),
    re.compile(r'captionFor\(\s*[^,]+,\s*' + S + r'\s*\)'),
    re.compile(r'SheetDialog\(\s*\w+,\s*"[^"]*",\s*' + S + r'\s*\)'),
    re.compile(r'set(?:Message|Informative)Key\(\s*' + S),
    re.compile(r'\b[a-z]\w*Key\s*=\s*' + S + r'\s*;'),
]
keyed_function = re.compile(r'^const char\* (?:\w+::)?\w*Key\([^)]*\)[^{;]*\{', re.M)
returned = re.compile(r'return\b([^;]*);')
literal = re.compile(S)

used = {}
for path in sorted(list(root.glob("GUI/**/*.cpp")) + list(root.glob("GUI/**/*.h"))):
    text = path.read_text(encoding="utf-8")
    found = set()
    for p in patterns:
        found.update(m.group(1) for m in p.finditer(text))
    for m in keyed_function.finditer(text):
        end = text.find("\n}", m.end())
        for r in returned.finditer(text, m.end(), end):
            found.update(x.group(1) for x in literal.finditer(r.group(1)))
    for key in found:
        used.setdefault(key, set()).add(str(path.relative_to(root)))

missing = sorted(k for k in used if k not in table)
for k in missing:
    print(f'missing from GUIMsgs.plist: "{k}" (used in {", ".join(sorted(used[k]))})')
print(f"{len(used)} keys used, {len(missing)} missing")
# The scan must find the keys it is meant to find, or a pattern gone stale would pass silently.
for known in ("Burn Complete", "Phase Writing Data", "Cancel"):
    if known not in used:
        print(f'the scan no longer finds "{known}"')
        sys.exit(1)
sys.exit(1 if missing else 0)
