#!/usr/bin/env python3
"""Fails when the includes of src/ break the floors of CONTRIBUTING.md.

The floors are the table under "## Floors" in CONTRIBUTING.md: one row per
floor, lowest first, its number, its folders in backticks and what lives
there. A folder covers its subfolders unless they are listed themselves, and
a folder's `detail/` belongs to the folder. A module that stands apart from
its folder is listed under "### Module exceptions", one line each with its
floor and why: "- `folder/module` (floor N): reason".

Three faults are reported: an include of a higher floor, a source in a folder
on no floor (new folders are placed deliberately), and a cycle between
folders: read by folder, not counting includes between a folder and its own
subfolders, the includes must form no cycle, even within one floor. The
library never includes Python.

Usage: floors.py [SRC [GUIDE]]
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
SOURCES = (".hpp", ".cpp", ".h")


class GuideError(Exception):
    pass


def read_floors(text: str) -> dict[str, int]:
    """The floor of each listed folder and module exception."""
    section = re.search(r"^## Floors\n(.*?)(?=^## |\Z)", text, re.MULTILINE | re.DOTALL)
    if not section:
        raise GuideError("no '## Floors' section")
    body = section.group(1)
    floors: dict[str, int] = {}
    last = -1
    for row in re.findall(r"^\|(.*)\|\s*$", body, re.MULTILINE):
        cells = [c.strip() for c in row.split("|")]
        if not cells[0].isdigit():
            continue  # the header and the rule under it
        level = int(cells[0])
        if level != last + 1:
            raise GuideError(f"floor {level} follows floor {last}: number the rows 0, 1, 2, ... lowest first")
        last = level
        folders = re.findall(r"`([^`]+)`", cells[1] if len(cells) > 1 else "")
        if not folders:
            raise GuideError(f"floor {level} names no folder")
        for folder in folders:
            if folder in floors:
                raise GuideError(f"{folder} is on two floors")
            floors[folder] = level
    if last < 0:
        raise GuideError("no floor table under '## Floors' (| Floor | Folders | What lives there |)")
    exceptions = re.search(r"^### Module exceptions\n(.*?)(?=^#|\Z)", body, re.MULTILINE | re.DOTALL)
    for line in exceptions.group(1).splitlines() if exceptions else []:
        if not line.startswith("- `"):
            continue
        match = re.fullmatch(r"- `([^`]+)` \(floor (\d+)\): (\S.*)", line.strip())
        if not match:
            raise GuideError(f"module exception not as '- `folder/module` (floor N): why': {line.strip()}")
        module, level = match.group(1), int(match.group(2))
        if level > last:
            raise GuideError(f"{module} is put on floor {level}, above the top floor {last}")
        if module in floors:
            raise GuideError(f"{module} is on two floors")
        floors[module] = level
    return floors


def folder_of(path: str) -> str:
    """The folder of a path relative to src/, without detail/ parts."""
    return "/".join(p for p in path.split("/")[:-1] if p != "detail")


def module_of(path: str) -> str:
    """The module of a path relative to src/: its folder and file stem."""
    folder = folder_of(path)
    stem = path.rsplit("/", 1)[-1].split(".")[0]
    return f"{folder}/{stem}" if folder else stem


def floor_of(module: str, floors: dict[str, int]) -> int | None:
    # The longest listed entry that contains the module: the module itself,
    # then instruments/cashflows before instruments.
    while module:
        if module in floors:
            return floors[module]
        module = module.rpartition("/")[0]
    return None


def related(a: str, b: str) -> bool:
    """A folder and its own subfolders (at any depth)."""
    return a == b or a.startswith(b + "/") or b.startswith(a + "/")


def sources(src: pathlib.Path):
    """(path relative to src/, its includes as (kind, header)) for every source of the tree."""
    for source in sorted(src.rglob("*")):
        if source.suffix in SOURCES and source.is_file():
            yield source.relative_to(src).as_posix(), INCLUDE.findall(source.read_text(encoding="utf-8"))


def folder_cycles(edges: dict[str, dict[str, str]]) -> list[list[str]]:
    """The folder cycles, one per strongly connected group, as a closed path."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    groups: list[list[str]] = []

    def visit(root: str) -> None:
        # Tarjan's algorithm with an explicit stack of (node, successor iterator).
        work = [(root, iter(sorted(edges.get(root, {}))))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges.get(nxt, {})))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(group)

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return [closed_path(sorted(group), edges) for group in sorted(groups, key=min)]


def closed_path(group: list[str], edges: dict[str, dict[str, str]]) -> list[str]:
    """A shortest cycle through the group's first folder, found breadth first."""
    members = set(group)
    start = group[0]
    previous = {start: ""}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for nxt in sorted(edges.get(node, {})):
                if nxt == start:
                    path = [node]
                    while previous[path[-1]]:
                        path.append(previous[path[-1]])
                    return path[::-1] + [start]
                if nxt in members and nxt not in previous:
                    previous[nxt] = node
                    following.append(nxt)
        frontier = following
    return group + [start]


def problems(src: pathlib.Path, floors: dict[str, int]) -> list[str]:
    out = []
    unplaced: set[str] = set()
    edges: dict[str, dict[str, str]] = {}

    def check(rel: str, own: int, kind: str, header: str) -> None:
        if kind == "<":
            if header == "Python.h":
                out.append(f"src/{rel}: the library never includes Python")
            return
        if not (src / header).is_file():
            return  # a header beside the source or outside src/
        target = floor_of(module_of(header), floors)
        if target is None:
            out.append(f"src/{rel}: includes {header}, whose folder is on no floor")
        elif target > own:
            out.append(f"src/{rel} (floor {own}) includes {header} (floor {target})")
        a, b = folder_of(rel), folder_of(header)
        if not related(a, b):
            edges.setdefault(a, {}).setdefault(b, f"src/{rel} includes {header}")

    for rel, found in sources(src):
        own = floor_of(module_of(rel), floors)
        if own is None:
            folder = folder_of(rel) or "."
            if folder not in unplaced:
                unplaced.add(folder)
                out.append(f"src/{rel}: folder src/{folder} is on no floor; add it to CONTRIBUTING.md")
            continue
        for kind, header in found:
            check(rel, own, kind, header)

    for cycle in folder_cycles(edges):
        steps = "; ".join(edges[a][b] for a, b in zip(cycle, cycle[1:]))
        out.append(f"folder cycle {' -> '.join(cycle)}: {steps}")
    return out


def main(argv: list[str]) -> int:
    src = pathlib.Path(argv[1]) if len(argv) > 1 else ROOT / "src"
    guide = pathlib.Path(argv[2]) if len(argv) > 2 else ROOT / "CONTRIBUTING.md"
    try:
        floors = read_floors(guide.read_text(encoding="utf-8"))
    except GuideError as error:
        print(f"{guide}: {error}")
        return 1
    found = problems(src, floors)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
