#!/usr/bin/env python3
"""Checks the batches of a unity build for names that one source file keeps to
itself and another file of the same batch also names.

CMake compiles the sources of a target in batches: each batch is one generated
file that includes its sources one after the other. A function, variable or type
of internal linkage (static, or in an unnamed namespace) of an earlier file is
then visible in every later file of the batch: a same-named definition there
fails to compile, and a call to another function of that name may silently pick
the earlier file's overload instead; a helper of a later file meets the
functions the earlier file declared in the same way. A using-directive at namespace scope and a
macro leak the same way. This script lists, for every batch of the build folders
given, each such name of an earlier file that appears in a later one, and exits
with status 1 when there is any. Files that must not share a batch are kept out
of it in CMake (SKIP_UNITY_BUILD_INCLUSION) or their helpers renamed.

Usage: checkunity.py BUILD_DIR...
"""
import json
import os
import re
import subprocess
import sys

# Kinds of universal-ctags entries that name something at namespace scope.
KINDS = {"function", "variable", "struct", "class", "union", "enum", "typedef", "alias"}


def strip_comments_and_strings(text):
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                         re.S)
    return pattern.sub(" ", text)


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE_DIRS = [ROOT, os.path.join(ROOT, "tests"), os.path.join(ROOT, "tests", "tools")]


def own_headers(path, seen):
    """The project headers a file includes, directly or through other headers."""
    with open(path, encoding="utf-8", errors="replace") as f:
        names = re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.M)
    for name in names:
        for base in [os.path.dirname(path)] + INCLUDE_DIRS:
            header = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(header):
                if header not in seen:
                    seen.add(header)
                    own_headers(header, seen)
                break
    return seen


def tokens(path):
    """Identifiers a file and the project headers it includes name (an inline
    function of a header first included by a later file sees the names of the
    earlier ones), members (after . or ->) and names in std left out."""
    found = set()
    for part in [path] + sorted(own_headers(path, set())):
        with open(part, encoding="utf-8", errors="replace") as f:
            text = strip_comments_and_strings(f.read())
        found |= set(re.findall(r"(?<![\w.>:])(?<!std::)[A-Za-z_]\w*", text))
    return found


def internal_names(paths):
    """Names of internal linkage defined at namespace scope in each source file."""
    names = {path: set() for path in paths}
    out = subprocess.run(["ctags", "--output-format=json", "--fields=+fsKZ", "-f", "-"] + paths,
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag" or tag["name"].startswith("__anon"):
            continue
        # Static at file scope, or inside an unnamed namespace.
        if not tag.get("file") and "__anon" not in tag.get("scope", ""):
            continue
        # GoogleTest's test macros read as functions.
        if tag.get("kind") not in KINDS or re.fullmatch(r"(TYPED_)?TEST(_F|_P)?|INSTANTIATE_TEST_SUITE_P", tag["name"]):
            continue
        # Members of classes and locals of functions are scoped by their owner.
        if tag.get("scopeKind", "namespace") != "namespace":
            continue
        names[tag["path"]].add(tag["name"])
    return names


def leaks(path):
    """Using-directives at namespace scope and macros a file defines and does not undefine."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_comments_and_strings(f.read())
    found = set()
    for m in re.finditer(r"^\s*#\s*(define|undef)\s+(\w+)", text, re.M):
        if m.group(1) == "define":
            found.add(m.group(2))
        else:
            found.discard(m.group(2))
    # Braces open at each point: True for a namespace's, False for any other.
    stack = []
    for m in re.finditer(r"\bnamespace\b[\w\s:]*\{|\{|\}|\busing\s+namespace\s+[\w:]+\s*;", text):
        token = m.group(0)
        if token == "}":
            if stack:
                stack.pop()
        elif token.endswith("{"):
            stack.append(token != "{")
        elif all(stack):
            found.add("using-directive '" + " ".join(token.split()) + "'")
    return found


def batches(build_dirs):
    """The unity files each build compiles (from its compile_commands.json; a batch
    left over from an earlier configuration stays in the folder) and their sources."""
    for build in build_dirs:
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            commands = json.load(f)
        for unity in sorted({c["file"] for c in commands if re.search(r"/Unity/unity_\w+\.cxx$", c["file"])}):
            with open(unity, encoding="utf-8") as f:
                sources = re.findall(r'#include\s+"([^"]+)"', f.read())
            if len(sources) > 1:
                yield unity, sources


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = list(batches(argv[1:]))
    internal = internal_names(sorted({source for _, sources in found for source in sources}))
    cache = {}

    def info(path):
        if path not in cache:
            cache[path] = (internal[path], leaks(path), tokens(path))
        return cache[path]

    problems = 0
    for unity, sources in found:
        for i, earlier in enumerate(sources):
            names, leaked, seen = info(earlier)
            for later in sources[i + 1:]:
                own, _, used = info(later)
                for name in sorted(names & used):
                    print(f"{unity}: '{name}' of internal linkage in {earlier} is also named in {later} (or its headers)")
                    problems += 1
                # A later file's own helper meets what the earlier file declared.
                for name in sorted((own - names) & seen):
                    print(f"{unity}: '{name}' of internal linkage in {later} is also named in {earlier} (or its headers)")
                    problems += 1
                for leak in sorted(leaked):
                    if leak.startswith("using-directive") or leak in used:
                        print(f"{unity}: {leak} of {earlier} reaches {later}")
                        problems += 1
    if problems:
        print("Rename the helper, or compile one of the files on its own (SKIP_UNITY_BUILD_INCLUSION in the"
              " CMakeLists.txt of its folder).")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
