#!/usr/bin/env python3
"""The libraries of the program form layers: their link lists have no cycle, and every folder includes
headers only of its own library or of libraries it links (directly or through them).

Usage: check_layering.py <source root>
"""
import os
import re
import sys

SKIP = {"build", "tests", "benchmarks", ".git"}
MODULE = re.compile(r"fzm_add_module\(\s*(\S+)(.*?)\)", re.S)
SOURCES = re.compile(r"target_sources\(\s*(\S+)")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folders(root):
    for path, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith(".")]
        if "CMakeLists.txt" in files and path != root:
            yield os.path.relpath(path, root)


def libraries(root):
    """Folder -> library name, and library name -> the libraries it links."""
    owner, links = {}, {}
    for folder in folders(root):
        text = open(os.path.join(root, folder, "CMakeLists.txt"), encoding="utf-8").read()
        module = MODULE.search(text)
        if module:
            name = module.group(1)
            owner[folder] = name
            words = re.findall(r"[A-Za-z0-9_:]+", module.group(2))
            links[name] = {w for w in words if w not in ("SHARED", "PUBLIC_LIBS", "PRIVATE_LIBS")}
            continue
        sources = SOURCES.search(text)
        if sources:
            owner[folder] = sources.group(1)
    ours = set(links)
    for name in links:
        links[name] &= ours
    return owner, links


def cycle(links):
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(links.get(node, ())):
            if state.get(nxt) == "open":
                return trail + [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [node])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(links):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def closure(links, name):
    seen, todo = set(), [name]
    while todo:
        for nxt in links.get(todo.pop(), ()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def main(root):
    owner, links = libraries(root)
    problems = []
    found = cycle(links)
    if found:
        problems.append("link cycle: " + " -> ".join(found))
    for folder, name in sorted(owner.items()):
        reach = closure(links, name) | {name}
        directory = os.path.join(root, folder)
        for entry in sorted(os.listdir(directory)):
            if not entry.endswith((".h", ".cpp")):
                continue
            text = open(os.path.join(directory, entry), encoding="utf-8").read()
            for header in INCLUDE.findall(text):
                target = owner.get(os.path.dirname(header))
                if target and target not in reach:
                    problems.append(f"{folder}/{entry} includes {header} of {target}, which {name} does not link")
    for line in problems:
        print(line)
    if not problems:
        print(f"{len(links)} libraries in layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
