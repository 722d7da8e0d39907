#!/usr/bin/env python3
"""Where each file manager shows the items `tvx-contextual --install` wrote, judged as each one
judges: the written files read back (Nemo's actions and Dolphin's service menus by GLib's key-file
parser, which Nemo itself uses; Thunar's list as XML), each selection's types by GIO's MIME
detection, and each file manager's own rule for its conditions (Thunar 4.18: the range "min-max",
the file types, the patterns and %F for several files; Nemo: Selection, then Extensions or
Mimetypes; Dolphin: MimeType for every item, X-KDE-Min/MaxNumberOfUrls; Nautilus: every script for
every selection). The table below is what a person must see: every item x every selection x every
file manager.

    file_manager_conditions.py DATA_HOME CONFIG_HOME SAMPLES_FOLDER
"""
import fnmatch
import os
import sys
import xml.etree.ElementTree as ET

from gi.repository import Gio, GLib

data_home, config_home, samples = sys.argv[1:4]

# The selections, made of the sample files the caller laid out.
SELECTIONS = {
    "one text": ["a.txt"],
    "one image": ["a.png"],
    "one folder": ["dir"],
    "two texts": ["a.txt", "b.txt"],
    "two images": ["a.png", "b.png"],
    "two folders": ["dir", "dir2"],
    "text and folder": ["a.txt", "dir"],
    "image and text": ["a.png", "a.txt"],
}
ALL = set(SELECTIONS)
SINGLE = {"one text", "one image", "one folder"}
EXPECTED = {
    "Add to Halvard Items": ALL,
    "Get Info with Vantrel Browser": SINGLE,
    "Show in Vantrel Browser": SINGLE,
    "Use as Desktop Picture": {"one image", "two images"},
    "Gather into New Folder": ALL - SINGLE,
}


def content_type(name):
    info = Gio.File.new_for_path(os.path.join(samples, name)).query_info(
        "standard::content-type", Gio.FileQueryInfoFlags.NONE, None)
    return info.get_content_type()


def is_dir(name):
    return os.path.isdir(os.path.join(samples, name))


def key_file(path):
    k = GLib.KeyFile()
    k.load_from_file(path, GLib.KeyFileFlags.NONE)
    return k


def has(k, group, key):
    try:
        k.get_value(group, key)
        return True
    except GLib.Error:
        return False


def thunar_types(mime):
    if mime == "inode/directory":
        return "directories"
    for prefix, kind in (("audio/", "audio-files"), ("image/", "image-files"), ("text/", "text-files"),
                         ("video/", "video-files")):
        if mime.startswith(prefix):
            return kind
    return "other-files"


def thunar_shows(action, names):
    command = action.findtext("command") or ""
    if len(names) > 1 and not any(code in command for code in ("%F", "%D", "%N", "%U")):
        return False
    limits = (action.findtext("range") or "").split("-", 1)
    if len(limits) == 2:
        def number(text):
            try:
                return int(float(text))
            except ValueError:
                return 0  # g_strtod's answer to what is no number
        if len(names) < number(limits[0]) or len(names) > number(limits[1]):
            return False
    types = {child.tag for child in action if child.text is None and len(child) == 0}
    patterns = [p.strip() for p in (action.findtext("patterns") or "*").split(";") if p.strip()]
    return all(thunar_types(content_type(n)) in types and any(fnmatch.fnmatchcase(n, p) for p in patterns)
               for n in names)


def nemo_shows(k, names):
    group = "Nemo Action"
    selection = k.get_string(group, "Selection").lower()
    n = len(names)
    wanted = {"s": n == 1, "m": n > 1, "notnone": n > 0, "any": True, "none": n == 0}
    if not wanted.get(selection, n == (int(selection) if selection.isdigit() else 1)):
        return False
    ext = k.get_string_list(group, "Extensions") if has(k, group, "Extensions") else []
    mimes = k.get_string_list(group, "Mimetypes") if has(k, group, "Mimetypes") else []
    if ext == ["any"]:
        return True
    for name in names:
        found = False
        for e in ext:
            if (e == "dir" and is_dir(name)) or (e == "nodirs" and not is_dir(name)) or \
                    (e == "none" and "." not in name) or \
                    (e not in ("dir", "nodirs", "none") and name.lower().endswith(e.lower())):
                found = True
        found = found or any(Gio.content_type_is_a(content_type(name), m) for m in mimes)
        if not found:
            return False
    return True


def dolphin_shows(k, names):
    group = "Desktop Entry"
    n = len(names)
    if has(k, group, "X-KDE-MinNumberOfUrls") and n < k.get_integer(group, "X-KDE-MinNumberOfUrls"):
        return False
    if has(k, group, "X-KDE-MaxNumberOfUrls") and n > k.get_integer(group, "X-KDE-MaxNumberOfUrls"):
        return False
    types = k.get_string_list(group, "MimeType")

    def matches(name, t):
        mime = content_type(name)
        if t == "all/all":
            return True
        if t == "all/allfiles":
            return not is_dir(name)
        if t.endswith("/*"):
            return mime.startswith(t[:-1])
        return Gio.content_type_is_a(mime, t)
    return all(any(matches(name, t) for t in types) for name in names)


# Every item of each file manager, by its name there.
shown = {"Thunar": {}, "Nemo": {}, "Dolphin": {}, "Nautilus": {}}
uca = os.path.join(config_home, "Thunar", "uca.xml")
for action in ET.parse(uca).getroot().findall("action"):
    if (action.findtext("unique-id") or "").startswith("tvx-contextual-"):
        shown["Thunar"][action.findtext("name")] = lambda names, a=action: thunar_shows(a, names)
nemo = os.path.join(data_home, "nemo", "actions")
for f in sorted(os.listdir(nemo)):
    if f.startswith("tvx-contextual-"):
        k = key_file(os.path.join(nemo, f))
        shown["Nemo"][k.get_string("Nemo Action", "Name")] = lambda names, k=k: nemo_shows(k, names)
menus = os.path.join(data_home, "kio", "servicemenus")
for f in sorted(os.listdir(menus)):
    if f.startswith("tvx-contextual"):
        path = os.path.join(menus, f)
        assert os.access(path, os.X_OK), f + " is not executable: Dolphin ignores it"
        k = key_file(path)
        assert k.get_string("Desktop Entry", "X-KDE-Submenu") == "Halvard", f
        for action in k.get_string_list("Desktop Entry", "Actions"):
            shown["Dolphin"][k.get_string("Desktop Action " + action, "Name")] = \
                lambda names, k=k: dolphin_shows(k, names)
scripts = os.path.join(data_home, "nautilus", "scripts")
for f in os.listdir(scripts):
    if os.access(os.path.join(scripts, f), os.X_OK) and f != "Mine":
        shown["Nautilus"][f] = lambda names: True

failures = []
for manager, items in shown.items():
    if set(items) != set(EXPECTED):
        failures.append("%s holds %s, not %s" % (manager, sorted(items), sorted(EXPECTED)))
    for title, want in EXPECTED.items():
        if title not in items:
            continue
        for selection, names in SELECTIONS.items():
            expected = selection in want or manager == "Nautilus"
            if items[title](names) != expected:
                failures.append("%s %s \"%s\" for %s" % (manager, "hides" if expected else "shows", title,
                                                          selection))
for f in failures:
    print("file_manager_conditions: " + f)
if failures:
    sys.exit(1)
print("file_manager_conditions: %d items x %d selections x %d file managers as they should be"
      % (len(EXPECTED), len(SELECTIONS), len(shown)))
