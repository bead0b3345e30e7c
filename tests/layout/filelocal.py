#!/usr/bin/env python3
"""Fails when two sources define a file-local name alike in one namespace.

The library builds in unity batches that join the sources of many folders, so
the anonymous namespaces of two sources in one enclosing namespace (a folder
and its `detail/`, or folders that share a namespace) meet in one translation
unit. A type or constant defined twice is a compile error (an alias of one type
is harmless), but a function of the same name and other parameters silently
joins an overload set that can pick the other file's helper. So every name a
source defines in an anonymous namespace or as a `static` function at
namespace scope must differ from those the other sources define in the same
enclosing namespace.

The reading is lexical: comments and literals are dropped, and the names are
those that open a declaration directly inside an anonymous namespace (the
identifier before its parameter list or initialiser, a type's name)
or that follow `static` at namespace scope.

The binding sources build in unity batches too, and are held to the same rule.

Usage: filelocal.py [SRC [BINDINGS]]
"""
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

TOKEN = re.compile(
    r"""(?P<skip>//[^\n]*|\[\[.*?\]\]|/\*.*?\*/|R"(?P<d>[^(]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|^\s*\#[^\n]*(?:\\\n[^\n]*)*)"""
    r"""|(?P<word>[A-Za-z_]\w*)|(?P<punct>::|[{}()\[\];=<>,])""",
    re.DOTALL | re.MULTILINE,
)
NOT_NAMES = {
    "alignas", "alignof", "catch", "const", "constexpr", "consteval", "constinit", "decltype", "defined",
    "for", "if", "inline", "noexcept", "operator", "requires", "return", "sizeof", "static", "static_assert",
    "switch", "template", "throw", "typeid", "typename", "while", "explicit", "thread_local", "extern",
}


def tokens(text: str):
    for m in TOKEN.finditer(text):
        if m.group("word"):
            yield m.group("word")
        elif m.group("punct"):
            yield m.group("punct")


def file_local_names(text: str) -> set[str]:
    """The names a source defines in its anonymous namespaces and as static functions."""
    return {name for _, name in scoped_file_local_names(text)}


def scoped_file_local_names(text: str) -> set[tuple[str, str]]:
    """(enclosing named namespace, name) of each file-local name a source defines."""
    names: set[tuple[str, str]] = set()
    scopes: list[str] = []  # "anon", "ns:NAME", "initialiser" or "block" per open brace
    statement: list[str] = []  # tokens since the last ; { or } at this level
    parens = 0
    for tok in tokens(text):
        if parens or tok == "(":
            parens += {"(": 1, ")": -1}.get(tok, 0)
            statement.append(tok)
            continue
        if tok == "{":
            kind = "block"
            if statement[:1] == ["namespace"]:
                kind = "anon" if len(statement) == 1 else "ns:" + "".join(statement[1:])
            elif at_declaration_level(scopes):
                name_of(statement, scopes, names)
                if "=" in statement:
                    kind = "initialiser"
            scopes.append(kind)
            statement = []
        elif tok == "}":
            # What follows an initialiser's braces (`.ignoring_unknown()`) names nothing.
            statement = ["="] if scopes and scopes.pop() == "initialiser" else []
        elif tok == ";":
            if at_declaration_level(scopes):
                name_of(statement, scopes, names)
            statement = []
        else:
            statement.append(tok)
    return names


def at_declaration_level(scopes: list[str]) -> bool:
    return not scopes or scopes[-1] == "anon" or scopes[-1].startswith("ns:")


def name_of(statement: list[str], scopes: list[str], names: set[tuple[str, str]]) -> None:
    """Adds the name a declaration at namespace level defines, when it is file-local, with the named
    namespace that encloses it: two anonymous namespaces in one enclosing namespace are one."""
    name = declared_name(statement, local=bool(scopes) and scopes[-1] == "anon")
    if name:
        names.add(("::".join(kind[3:] for kind in scopes if kind.startswith("ns:")), name))


def declared_name(statement: list[str], local: bool) -> str | None:
    if not statement or "operator" in statement or not (local or "static" in statement[:3]):
        return None
    first = statement[0]
    # An alias declared twice is an error unless both name one type, which is harmless.
    if first in ("using", "namespace", "friend", "extern"):
        return None
    if first in ("struct", "class", "enum", "union"):
        words = [t for t in statement[1:] if re.match(r"[A-Za-z_]", t) and t not in ("class", "struct", "final")]
        return words[0] if words else None
    # The last name before the parameter list, the initialiser or the array bound.
    depth = 0
    cut = len(statement)
    for i, t in enumerate(statement):
        if t == "<":
            depth += 1
        elif t == ">":
            depth = max(0, depth - 1)
        elif depth == 0 and t in ("(", "=", "["):
            cut = i
            break
    for t in reversed(statement[:cut]):
        if re.match(r"[A-Za-z_]", t):
            return None if t in NOT_NAMES else t
    return None


def clashes(root: pathlib.Path) -> list[str]:
    """The file-local names that two sources define in one enclosing namespace."""
    by_namespace: dict[tuple[str, str], list[str]] = collections.defaultdict(list)
    for source in sorted(root.rglob("*.cpp")):
        for key in scoped_file_local_names(source.read_text(encoding="utf-8")):
            by_namespace[key].append(source.relative_to(root).as_posix())
    return [f"{namespace or 'global namespace'}: file-local name '{name}' is defined in {', '.join(files)}"
            for (namespace, name), files in sorted(by_namespace.items()) if len(files) > 1]


def main(argv: list[str]) -> int:
    src = pathlib.Path(argv[1]) if len(argv) > 1 else ROOT / "src"
    bindings = pathlib.Path(argv[2]) if len(argv) > 2 else ROOT / "bindings" / "python" / "src"
    faults = clashes(src) + clashes(bindings)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} file-local names can meet another source's in a unity batch: rename one")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
