#!/usr/bin/env python3
"""The floor checker on small planted trees: each case writes a guide and a
src/ tree and names the faults the checker must report (none for a sound tree)."""
import contextlib
import io
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import floors  # noqa: E402

GUIDE = """# Guide

## Floors

| Floor | Folders | What lives there |
|---|---|---|
| 0 | `base` | the lowest |
| 1 | `mid` `mid/low` `side` | the middle |
| 2 | `top` | the highest |
{exceptions}
## Next section

| 9 | `ignored` | a table outside the floors |
"""

# name, files (path under src/ -> includes), module exceptions, expected report fragments
CASES = [
    ("sound tree: downward, same floor, detail and beside-the-source includes",
     {"base/a.hpp": [], "mid/b.hpp": ["base/a.hpp", "side/c.hpp"], "mid/detail/d.hpp": ["mid/b.hpp"],
      "side/c.hpp": ["base/a.hpp"], "top/e.cpp": ["mid/detail/d.hpp", "e.hpp", "<vector>"], "top/e.hpp": []},
     "", []),
    ("upward include",
     {"base/a.hpp": ["top/e.hpp"], "top/e.hpp": []},
     "", ["src/base/a.hpp (floor 0) includes top/e.hpp (floor 2)"]),
    ("upward include from a detail folder",
     {"base/detail/a.cpp": ["mid/b.hpp"], "mid/b.hpp": []},
     "", ["src/base/detail/a.cpp (floor 0) includes mid/b.hpp (floor 1)"]),
    ("a listed subfolder stands on its own floor",
     {"mid/low/f.hpp": ["top/e.hpp"], "top/e.hpp": []},
     "", ["src/mid/low/f.hpp (floor 1) includes top/e.hpp (floor 2)"]),
    ("an unlisted subfolder takes its parent's floor",
     {"top/sub/g.hpp": [], "base/a.hpp": ["top/sub/g.hpp"]},
     "", ["src/base/a.hpp (floor 0) includes top/sub/g.hpp (floor 2)"]),
    ("cycle within one floor",
     {"mid/b.hpp": ["side/c.hpp"], "side/c.cpp": ["mid/b.hpp"], "side/c.hpp": []},
     "", ["folder cycle mid -> side -> mid: src/mid/b.hpp includes side/c.hpp; src/side/c.cpp includes mid/b.hpp"]),
    ("cycle through a detail folder",
     {"mid/detail/b.cpp": ["side/c.hpp"], "side/c.hpp": ["mid/b.hpp"], "mid/b.hpp": []},
     "", ["folder cycle mid -> side -> mid"]),
    ("a folder and its subfolder include each other without a cycle",
     {"mid/b.hpp": ["mid/low/f.hpp"], "mid/low/f.hpp": [], "mid/low/f.cpp": ["mid/b.hpp"]},
     "", []),
    ("a module exception stands on its own floor, its folder's includes still cycle",
     {"top/x.hpp": [], "base/a.hpp": ["top/x.hpp"], "top/y.hpp": ["base/a.hpp"]},
     "- `top/x` (floor 0): planted to stand low\n", ["folder cycle base -> top -> base"]),
    ("a module exception without a cycle",
     {"top/x.hpp": [], "base/a.hpp": ["top/x.hpp"]},
     "- `top/x` (floor 0): planted to stand low\n", []),
    ("a folder on no floor, reported once",
     {"stray/h.hpp": [], "stray/h.cpp": ["stray/h.hpp"]},
     "", ["folder src/stray is on no floor"]),
    ("an include of a folder on no floor",
     {"top/e.cpp": ["stray/h.hpp"], "stray/h.hpp": []},
     "", ["src/top/e.cpp: includes stray/h.hpp, whose folder is on no floor", "folder src/stray is on no floor"]),
    ("the library never includes Python",
     {"top/e.cpp": ["<Python.h>"]},
     "", ["src/top/e.cpp: the library never includes Python"]),
]

GUIDE_ERRORS = [
    ("no floor section", "# Guide\n\nNothing here.\n", "no '## Floors' section"),
    ("no table", "## Floors\n\nProse only.\n", "no floor table"),
    ("rows out of order", "## Floors\n\n| 0 | `a` | x |\n| 2 | `b` | y |\n", "floor 2 follows floor 0"),
    ("a folder twice", "## Floors\n\n| 0 | `a` | x |\n| 1 | `a` | y |\n", "a is on two floors"),
    ("a floor without folders", "## Floors\n\n| 0 | none | x |\n", "floor 0 names no folder"),
    ("an exception without a reason", "## Floors\n\n| 0 | `a` | x |\n\n### Module exceptions\n\n- `a/m` (floor 0):\n",
     "module exception not as"),
    ("an exception above the top", "## Floors\n\n| 0 | `a` | x |\n\n### Module exceptions\n\n- `a/m` (floor 3): why\n",
     "above the top floor 0"),
]


def plant(root: pathlib.Path, files: dict[str, list[str]]) -> pathlib.Path:
    src = root / "src"
    for path, headers in files.items():
        target = src / path
        target.parent.mkdir(parents=True, exist_ok=True)
        lines = [f"#include {h}" if h.startswith("<") else f'#include "{h}"' for h in headers]
        target.write_text("\n".join(["#pragma once", *lines, ""]), encoding="utf-8")
    return src


class FloorsTest(unittest.TestCase):
    def test_planted_trees(self):
        for name, files, exceptions, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                src = plant(pathlib.Path(tmp), files)
                section = f"\n### Module exceptions\n\n{exceptions}" if exceptions else ""
                report = floors.problems(src, floors.read_floors(GUIDE.format(exceptions=section)))
                if not expected:
                    self.assertEqual(report, [])
                for fragment in expected:
                    self.assertEqual(sum(fragment in line for line in report), 1, f"{fragment!r} in {report}")
                self.assertEqual(len(report), len(expected), report)

    def test_guide_faults(self):
        for name, text, message in GUIDE_ERRORS:
            with self.subTest(name):
                with self.assertRaises(floors.GuideError) as caught:
                    floors.read_floors(text)
                self.assertIn(message, str(caught.exception))

    def test_exit_status_and_report(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            plant(root, {"base/a.hpp": ["top/e.hpp"], "top/e.hpp": []})
            (root / "GUIDE.md").write_text(GUIDE.format(exceptions=""), encoding="utf-8")
            argv = ["floors.py", str(root / "src"), str(root / "GUIDE.md")]
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                self.assertEqual(floors.main(argv), 1)
            self.assertEqual(printed.getvalue(), "src/base/a.hpp (floor 0) includes top/e.hpp (floor 2)\n")
            (root / "src/base/a.hpp").write_text("#pragma once\n", encoding="utf-8")
            self.assertEqual(floors.main(argv), 0)

    def test_repository_floors_read(self):
        # The real table parses and places every folder of the tree.
        guide = floors.ROOT / "CONTRIBUTING.md"
        table = floors.read_floors(guide.read_text(encoding="utf-8"))
        self.assertEqual(table["utils"], 0)
        self.assertLess(table["core"], table["core/pricing"])


if __name__ == "__main__":
    unittest.main()
