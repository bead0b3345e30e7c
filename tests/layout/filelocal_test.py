#!/usr/bin/env python3
"""The file-local name checker: the names it reads from one source, and the
clashes it reports on small planted trees, namespace by namespace."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import filelocal  # noqa: E402

# source text, the file-local names it defines
NAMES = [
    ("namespace a {\nnamespace {\ndouble helper(double x) { return x; }\n}\n}", {"helper"}),
    ("namespace {\ntemplate <class T, int N = sizeof(T)>\nstd::vector<T> plain(std::span<const T> xs);\n}", {"plain"}),
    ("namespace {\nconstexpr std::uint64_t kSteps = 16;\nconst std::array<int, 2> kPair{1, 2};\n}",
     {"kSteps", "kPair"}),
    ("namespace {\nstruct Local : Base {\n  int member(int) const;\n  static int count();\n};\nenum class Kind { A };\n}",
     {"Local", "Kind"}),
    ("namespace {\n[[nodiscard]] auto lambda = [](int x) { return x + inner(x); };\n}", {"lambda"}),
    # What follows an initialiser's braces, aliases, using-declarations and operators name nothing.
    ("namespace {\nconstexpr auto fields = Fields{field(\"a\", 1)}.ignoring_unknown();\n"
     "using Tape = ad::Tape<ad::Fwd2>;\nusing std::exp;\nbool operator<(A a, A b) { return f(a) < f(b); }\n}",
     {"fields"}),
    # A static function at namespace scope is file-local too; a public one is not.
    ("namespace a {\nstatic int twice(int x) { return 2 * x; }\nint shared(int x);\nint Thing::go() { return 1; }\n}",
     {"twice"}),
    # Comments, strings and preprocessor lines are not read.
    ("// namespace { int commented(); }\n#define MACRO(x) x\nnamespace {\nconst char* kText = \"f(x) { }\";\n}",
     {"kText"}),
]

# files under the root -> text, the clashes reported
TREES = [
    ("two sources of one namespace, a helper of the same name, in a folder and its detail/",
     {"pricers/a.cpp": "namespace jv::pricers {\nnamespace {\nint helper(int);\n}\n}",
      "pricers/detail/b.cpp": "namespace jv::pricers {\nnamespace {\nint helper(double);\n}\n}"},
     ["jv::pricers: file-local name 'helper' is defined in pricers/a.cpp, pricers/detail/b.cpp"]),
    ("folders that share a namespace, a constant and a static function",
     {"xva/a.cpp": "namespace jv {\nnamespace xva {\nnamespace {\nconstexpr int kMax = 1;\n}\n"
                   "static int twice(int x) { return 2 * x; }\n}\n}",
      "xva/engine/b.cpp": "namespace jv::xva {\nnamespace {\nconstexpr int kMax = 2;\n}\n"
                          "static int twice(int x) { return x + x; }\n}"},
     ["jv::xva: file-local name 'kMax' is defined in xva/a.cpp, xva/engine/b.cpp",
      "jv::xva: file-local name 'twice' is defined in xva/a.cpp, xva/engine/b.cpp"]),
    ("other namespaces never meet, nested ones included",
     {"time/a.cpp": "namespace jv::time {\nnamespace {\nint helper(int);\n}\n}",
      "time/calendars/b.cpp": "namespace jv::time::calendars {\nnamespace {\nint helper(int);\n}\n}",
      "rates/c.cpp": "namespace jv::rates {\nnamespace {\nint helper(int);\n}\n}"},
     []),
]


class FileLocalNames(unittest.TestCase):
    def test_names_read_from_a_source(self):
        for text, names in NAMES:
            with self.subTest(text=text):
                self.assertEqual(filelocal.file_local_names(text), names)

    def test_clashes_in_planted_trees(self):
        for name, files, expected in TREES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                tree = pathlib.Path(root)
                for path, text in files.items():
                    (tree / path).parent.mkdir(parents=True, exist_ok=True)
                    (tree / path).write_text(text)
                self.assertEqual(filelocal.clashes(tree), expected)


if __name__ == "__main__":
    unittest.main()
