#!/usr/bin/env python3
"""The shared library's ABI, written down and held to.

`update BUILD_DIR` rewrites cmake/libstavemoor.map and the Debian symbols
file from the symbols the installed libraries' archives give default
visibility, minus the internal helpers cmake/abi/internal.re names. Read the
diff afterwards: every new line is a promise kept until the next SONAME.

`check BUILD_DIR` fails when
  - libstavemoor.so.0 exports anything the map does not list, or lacks
    something it lists;
  - a symbol with default visibility is neither listed nor named internal
    (a new STAVEMOOR_EXPORT that nobody decided on);
  - an exported name is declared in no installed public header.
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAP = ROOT / "cmake" / "libstavemoor.map"
SYMBOLS = ROOT / "cmake" / "debian" / "libstavemoor0.symbols"
INTERNAL = ROOT / "cmake" / "abi" / "internal.re"
PROJECT_NAME = re.compile(r"^(typeinfo for |typeinfo name for |vtable for )?stavemoor::")

MAP_HEAD = """\
/* The symbols libstavemoor.so.0 exports, all under the version node
   STAVEMOOR_0, listed one by one: the C interface (stavemoor.h) and the C++
   API that docs/library.md describes. Nothing matches by pattern, so a
   symbol becomes ABI only when it is written here; the libraries are built
   with hidden visibility as well. The extern "C++" names are demangled and
   quoted (matched literally). `cmake/abi/abi_lists.py update` writes this
   file and the Debian symbols file; the abi.* tests hold the library to both. */
"""


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return dict(zip(names, out))


def candidates(build):
    """C functions, and the project's C++ symbols (mangled: demangled) the
    archives give default visibility."""
    archives = (build / "abi" / "archives.txt").read_text().split()
    names = set()
    for archive in archives:
        table = subprocess.run(["readelf", "-sW", archive], capture_output=True, text=True,
                               check=True).stdout
        for line in table.splitlines():
            cols = line.split()
            if len(cols) < 8 or not cols[0].endswith(":"):
                continue
            bind, vis, ndx, name = cols[4], cols[5], cols[6], cols[7]
            if bind in ("GLOBAL", "WEAK", "UNIQUE") and vis == "DEFAULT" and ndx != "UND":
                names.add(name)
    c_functions = {n for n in names if n.startswith("stavemoor_")}
    cxx = {m: d for m, d in demangle(sorted(n for n in names if n.startswith("_Z"))).items()
           if PROJECT_NAME.match(d)}
    return c_functions, cxx


def internal_patterns():
    return [re.compile(line) for line in INTERNAL.read_text().splitlines()
            if line and not line.startswith("#")]


def is_internal(name, patterns):
    return any(p.search(name) for p in patterns)


def decided(build):
    """The C functions, the demangled C++ names and their mangled symbols to export."""
    c_functions, cxx = candidates(build)
    patterns = internal_patterns()
    kept = {m: d for m, d in cxx.items() if not is_internal(d, patterns)}
    return sorted(c_functions), sorted(set(kept.values())), sorted(kept)


def quote(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def listed():
    """The C functions and C++ names the map lists."""
    c_functions, cxx = [], []
    for line in MAP.read_text().splitlines():
        line = line.strip()
        if m := re.fullmatch(r'"(.*)";', line):
            cxx.append(m.group(1).replace('\\"', '"').replace("\\\\", "\\"))
        elif re.fullmatch(r"stavemoor_\w+;", line):
            c_functions.append(line[:-1])
    return c_functions, cxx


def update(build):
    c_functions, cxx, mangled = decided(build)
    lines = [MAP_HEAD, "STAVEMOOR_0 {", "  global:"]
    lines += [f"    {f};" for f in c_functions]
    lines += ['    extern "C++" {'] + [f"      {quote(n)};" for n in cxx] + ["    };"]
    lines += ["  local:", "    *;", "};", ""]
    MAP.write_text("\n".join(lines).replace(MAP_HEAD + "\n", MAP_HEAD))
    sym = ["libstavemoor.so.0 libstavemoor0 #MINVER#", "* Build-Depends-Package: libstavemoor-dev",
           " STAVEMOOR_0@STAVEMOOR_0 0.1.0"]
    sym += [f" {f}@STAVEMOOR_0 0.1.0" for f in c_functions]
    # Mangled, as lintian reads a symbol as one word.
    sym += [f" {m}@STAVEMOOR_0 0.1.0" for m in mangled]
    SYMBOLS.write_text("\n".join(sym) + "\n")
    print(f"abi_lists: {len(c_functions)} C functions, {len(cxx)} C++ symbols listed")


def exported(library):
    table = subprocess.run(["nm", "-D", "--defined-only", str(library)], capture_output=True,
                           text=True, check=True).stdout
    names = {line.split()[-1].split("@")[0] for line in table.splitlines() if line.strip()}
    names.discard("STAVEMOOR_0")
    c_functions = {n for n in names if not n.startswith("_Z")}
    return c_functions, set(demangle(sorted(n for n in names if n.startswith("_Z"))).values())


def declared_identifiers():
    """Every identifier of the installed public headers."""
    words = set()
    for include in ROOT.glob("src/*/include"):
        for header in include.rglob("*.h"):
            words.update(re.findall(r"[A-Za-z_]\w*", header.read_text(errors="replace")))
    return words


def own_name(demangled):
    """The identifier a declaration introduces: `open` of `ns::Cls::open(int) const`."""
    name = re.sub(r"^(typeinfo for |typeinfo name for |vtable for )", "", demangled)
    depth, cut = 0, len(name)
    for i, ch in enumerate(name):  # the qualified name ends at the first top-level '('
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            cut = i
            break
    name = re.sub(r"\[abi:\w+\]", "", name[:cut])
    last = name.split("::")[-1]
    return "operator" if last.startswith("operator") else last.lstrip("~")


def check(build, library):
    problems = []
    want_c, want_cxx = listed()
    have_c, have_cxx = exported(library)
    for n in sorted(have_c - set(want_c)) + sorted(have_cxx - set(want_cxx)):
        problems.append(f"exported but not listed in {MAP.name}: {n}")
    for n in sorted(set(want_c) - have_c) + sorted(set(want_cxx) - have_cxx):
        problems.append(f"listed in {MAP.name} but not exported: {n}")
    c_functions, cxx = candidates(build)
    patterns = internal_patterns()
    for n in sorted(set(cxx.values()) - set(want_cxx)):
        if not is_internal(n, patterns):
            problems.append(f"default visibility, neither listed nor named in {INTERNAL.name}: {n}")
    for n in sorted(c_functions - set(want_c)):
        problems.append(f"C function not listed: {n}")
    words = declared_identifiers()
    for n in sorted(have_c | have_cxx):
        if own_name(n) not in words:
            problems.append(f"exported, but no public header declares `{own_name(n)}`: {n}")
    if problems:
        print("\n".join(f"abi: {p}" for p in problems), file=sys.stderr)
        print("abi: decide each: list it (`cmake/abi/abi_lists.py update BUILD_DIR`, then read the "
              "diff), name it internal in cmake/abi/internal.re, or take its STAVEMOOR_EXPORT away",
              file=sys.stderr)
        return 1
    print(f"abi: libstavemoor.so.0 exports the {len(want_c)} C functions and {len(want_cxx)} C++ "
          "symbols its map lists, each declared in a public header")
    return 0


def main(argv):
    if len(argv) < 3 or argv[1] not in ("update", "check"):
        print("usage: abi_lists.py update BUILD_DIR | check BUILD_DIR LIBRARY", file=sys.stderr)
        return 2
    build = pathlib.Path(argv[2])
    if argv[1] == "update":
        update(build)
        return 0
    return check(build, pathlib.Path(argv[3]) if len(argv) > 3 else build / "libstavemoor.so.0")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
