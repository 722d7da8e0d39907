#!/usr/bin/env python3
"""Prints which folders of a tree include which (quoted includes of that tree only) and the folder
circles: sets of folders that reach each other through their includes.

Usage: scripts/folder-graph.py <folder> [repository root]   e.g. scripts/folder-graph.py GUI
Exits 1 when there is a circle."""
import collections
import os
import re
import sys

top = sys.argv[1].rstrip("/")
root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
edges = collections.defaultdict(set)
include = re.compile(r'\s*#\s*include\s+"([^"]+)"')
for folder, _, files in os.walk(os.path.join(root, top)):
    source = os.path.relpath(folder, root)
    for name in files:
        if not name.endswith((".h", ".cpp", ".c")):
            continue
        with open(os.path.join(folder, name), errors="ignore") as f:
            for line in f:
                m = include.match(line)
                if m and m.group(1).startswith(top + "/"):
                    target = os.path.dirname(m.group(1))
                    if target != source:
                        edges[source].add(target)
for source in sorted(edges):
    print(source, "->", " ".join(sorted(edges[source])))

# Tarjan's strongly connected components, iteratively.
index, low, stack, on_stack, circles = {}, {}, [], set(), []
counter = 0
for start in list(edges):
    if start in index:
        continue
    work = [(start, iter(sorted(edges.get(start, ()))))]
    index[start] = low[start] = counter
    counter += 1
    stack.append(start)
    on_stack.add(start)
    while work:
        node, children = work[-1]
        child = next(children, None)
        if child is not None:
            if child not in index:
                index[child] = low[child] = counter
                counter += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(edges.get(child, ())))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[node])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                circles.append(sorted(component))
if circles:
    for c in circles:
        print("circle:", " ".join(c))
    sys.exit(1)
print("no circle")
