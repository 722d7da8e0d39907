#!/usr/bin/env python3
"""Checks that the folders of a source tree layer one way: no folder reaches itself through the
#include lines of its files.

usage: folder-layers.py REPO TOP [-v]

Every C/C++ file under REPO/TOP is read; an `#include "TOP/..."` line is an edge from the file's
folder to the included file's folder (includes inside one folder are no edge). Folders that reach
each other form a circle; each is printed with the include lines behind it, and the exit status
is 1. With -v every edge is printed as well. A subfolder is a folder of its own: the root of TOP
and its subfolders must layer too.
"""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.inc')


def edges_of(repo, top):
    edges = collections.defaultdict(set)
    why = collections.defaultdict(list)
    for folder, _, files in os.walk(os.path.join(repo, top)):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.relpath(os.path.join(folder, name), repo)
            source = os.path.dirname(path)
            with open(os.path.join(repo, path), encoding='utf-8', errors='replace') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m or not m.group(1).startswith(top.rstrip('/') + '/'):
                        continue
                    target = os.path.dirname(m.group(1))
                    if target != source:
                        edges[source].add(target)
                        why[(source, target)].append(f'{path}: #include "{m.group(1)}"')
    return edges, why


def circles_of(edges):
    """The strongly connected components of more than one folder (Tarjan, iterative)."""
    nodes = sorted(set(edges) | {t for ts in edges.values() for t in ts})
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in nodes:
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
                    found.append(sorted(component))
    return nodes, found


def main(argv):
    args = [a for a in argv[1:] if a != '-v']
    if len(args) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    repo, top = args
    if not os.path.isdir(os.path.join(repo, top)):
        print(f'{os.path.join(repo, top)}: no such folder', file=sys.stderr)
        return 2
    edges, why = edges_of(repo, top)
    nodes, circles = circles_of(edges)
    if '-v' in argv:
        for source in sorted(edges):
            print(f'{source} -> {" ".join(sorted(edges[source]))}')
    for circle in circles:
        print(f'circle: {" ".join(circle)}')
        members = set(circle)
        for source in circle:
            for target in sorted(edges[source] & members):
                for line in why[(source, target)][:3]:
                    print(f'    {line}')
    print(f'{top}: {len(nodes)} folders, {sum(len(t) for t in edges.values())} edges, {len(circles)} circles')
    return 1 if circles else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
