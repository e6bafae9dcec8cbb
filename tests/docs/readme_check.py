#!/usr/bin/env python3
"""Checks that README.md reads as Markdown and names only what exists.

Every path it names in backticks must be in the tree, or, under build*/, be a
program the build makes or a folder the scripts write; a heading has its space
after the hashes; no paragraph line is indented as code; and no backticked
name has the spaces that a source formatter puts around "/" and "-".
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
readme = os.path.join(root, "README.md")
problems = []


def tree_files():
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".git") and not d.startswith("build")]
        for name in files:
            yield os.path.relpath(os.path.join(folder, name), root)


files = list(tree_files())
file_names = {os.path.basename(f) for f in files}
cmake_text = "".join(open(os.path.join(root, f), encoding="utf-8").read()
                     for f in files if os.path.basename(f) == "CMakeLists.txt")
script_text = "".join(open(os.path.join(root, f), encoding="utf-8").read()
                      for f in files if f.startswith("scripts" + os.sep) or f.startswith(".ci" + os.sep))
targets = set(re.findall(r"add_executable\(\s*([A-Za-z0-9_]+)", cmake_text))
# Programs made in a loop over their sources: bench/*.cpp, tests/support/*_main.cpp.
targets |= {re.sub(r"_main$", "", os.path.splitext(os.path.basename(f))[0]) for f in files
            if f.endswith(".cpp") and (f.startswith("bench" + os.sep) or f.endswith("_main.cpp"))}
top_level = set(os.listdir(root))


def known_build_path(path):
    parts = [p for p in path.split("/") if p]
    if len(parts) == 1:
        return True  # the build folder itself
    last = parts[-1]
    if path.endswith("/"):
        return last in script_text or last in cmake_text
    return last in targets


def exists_in_tree(path):
    plain = path.rstrip("/")
    full = os.path.join(root, plain)
    return os.path.exists(full) or os.path.exists(full + ".cpp")


def check_name(token, line_number):
    if re.search(r"\w \/|\/ \w", token) or re.search(r"\w - \w.*\.\w+$", token):
        problems.append(f"line {line_number}: `{token}` has a formatter's spaces")
        return
    word = token.split()[0] if token.split() else ""
    if "/" not in word or "://" in word or word.startswith(("$", "<", "-", "/", "~")):
        if re.fullmatch(r"[\w.+-]+\.(edb|stm)", word) and word.rsplit(".", 1)[0] not in script_text:
            problems.append(f"line {line_number}: `{word}` is not a file the scripts write")
        return
    if word.startswith("../"):
        return  # beside the clone, not in it
    if re.match(r"build[\w-]*/", word):
        if not known_build_path(word):
            problems.append(f"line {line_number}: `{word}` is nothing the build makes")
        return
    if word.split("/")[0] not in top_level:
        return  # a folder the program makes at run time, such as TempBkp/((n))
    if not exists_in_tree(word):
        problems.append(f"line {line_number}: `{word}` is not in the tree")


in_code = False
for number, line in enumerate(open(readme, encoding="utf-8"), start=1):
    line = line.rstrip("\n")
    if line.startswith("```"):
        in_code = not in_code
        continue
    if in_code:
        continue
    if re.match(r"#+[^# ]", line):
        problems.append(f"line {number}: heading without a space after its hashes")
    if re.match(r" {4,}\S", line):
        problems.append(f"line {number}: a paragraph line indented as code")
    for token in re.findall(r"`([^`\n]+)`", line):
        check_name(token, number)

for problem in problems:
    print(f"README.md {problem}")
sys.exit(1 if problems else 0)
