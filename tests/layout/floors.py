#!/usr/bin/env python3
"""Fails when a source under src/ includes a header of a higher floor.

The floors are the fenced block under "## Floors" in CONTRIBUTING.md, lowest
first, one floor per line, its folders separated by spaces; an entry may also
name one module (`volatility/volatilityindexing`) that stands apart from its
folder. A folder's `detail/` belongs to the folder; a folder on no floor is an
error too, so that new folders are placed deliberately. The library never
includes Python.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def read_floors(guide: pathlib.Path) -> dict[str, int]:
    text = guide.read_text(encoding="utf-8")
    match = re.search(r"^## Floors\n.*?^```\n(.*?)^```", text, re.MULTILINE | re.DOTALL)
    if not match:
        sys.exit(f"{guide}: no fenced floor list under '## Floors'")
    floors: dict[str, int] = {}
    for level, line in enumerate(l for l in match.group(1).splitlines() if l.strip()):
        for folder in line.split():
            floors[folder.strip("`,")] = level
    return floors


def module_of(path: str) -> str:
    """The module of a path relative to src/: folders and file stem, without detail/ parts."""
    parts = [p for p in path.split("/")[:-1] if p != "detail"]
    return "/".join(parts + [path.rsplit("/", 1)[-1].split(".")[0]])


def floor_of(module: str, floors: dict[str, int]) -> int | None:
    # The longest listed entry that contains the module: the module itself,
    # then instruments/cashflows before instruments.
    while module:
        if module in floors:
            return floors[module]
        module = module.rpartition("/")[0]
    return None


def problems(src: pathlib.Path, floors: dict[str, int]) -> list[str]:
    out = []
    for source in sorted(src.rglob("*")):
        if source.suffix not in (".hpp", ".cpp", ".h"):
            continue
        rel = source.relative_to(src).as_posix()
        own = floor_of(module_of(rel), floors)
        if own is None:
            folder = rel.rpartition("/")[0]
            out.append(f"src/{rel}: folder src/{folder} is on no floor; add it to CONTRIBUTING.md")
            continue
        for kind, header in INCLUDE.findall(source.read_text(encoding="utf-8")):
            if kind == "<":
                if header == "Python.h":
                    out.append(f"src/{rel}: the library never includes Python")
                continue
            target = floor_of(module_of(header), floors) if "/" in header else None
            if target is None:
                if not (src / header).exists():
                    continue  # a header beside the source or outside src/
                out.append(f"src/{rel}: includes {header}, whose folder is on no floor")
            elif target > own:
                out.append(f"src/{rel} (floor {own}) includes {header} (floor {target})")
    return out


def main() -> int:
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "src"
    guide = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "CONTRIBUTING.md"
    found = problems(src, read_floors(guide))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
