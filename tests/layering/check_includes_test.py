#!/usr/bin/env python3
"""The include check on small trees: what it reports (file and line), what it lets pass, and
its exit status. Usage: check_includes_test.py <path of scripts/check-includes>."""

import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# One tree for every case: lib/ and model/ are checked, lib/vendor is left out.
TREE = {
    "lib/a.cpp": '#include <vector>\n\n#include "app/x.h"\n',
    "lib/clean.cpp": '#include "lib/a.h"\n#include "platform/app/y.h"\n#include "application/z.h"\n',
    "lib/deep/rel.h": '#pragma once\n  #  include "../../app/y.h"\n',
    "lib/angle.cpp": "#include <app/z.h>\n",
    "lib/comment.cpp": '// #include "app/x.h"\nint x;\n',
    "lib/notes.txt": '#include "app/x.h"\n',
    "lib/CMakeLists.txt": "add_library(a a.cpp)\n"
                          "# add_subdirectory(${CMAKE_SOURCE_DIR}/app/old)\n"
                          "add_subdirectory(${CMAKE_SOURCE_DIR}/app/pictures ${CMAKE_BINARY_DIR}/p)\n",
    "lib/vendor/skip.cpp": '#include "app/x.h"\n',
    "model/m.cpp": '#include "app/base/ok.h"\n#include "app/ui/list.h"\n#include "platform/gui/afx/afxwin.h"\n',
    "model/tests/t.cpp": '#include "app/model/m.h"\n',
}


def run(root, *args):
    p = subprocess.run([sys.executable, CHECK, "--root", root, *args],
                       capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        for rel, text in TREE.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

        lib = ["--name", "lib", "--folders", "lib", "--exclude", "lib/vendor", "--forbid", "app/"]
        model = ["--name", "model", "--folders", "model", "--forbid", "app/ui/", "app/dialogs/", "afx*"]
        cases = [
            # (arguments, exit status, lines reported, texts never reported)
            (lib, 1,
             ["lib/a.cpp:3:", "lib/deep/rel.h:2:", "lib/angle.cpp:1:", "lib/CMakeLists.txt:3:"],
             ["clean.cpp", "comment.cpp", "notes.txt", "vendor", "CMakeLists.txt:2:"]),
            (model, 1, ["model/m.cpp:2:", "model/m.cpp:3:"], ["model/m.cpp:1:", "tests/t.cpp"]),
            (["--name", "clean", "--folders", "model/tests", "--forbid", "app/ui/"], 0, [], ["t.cpp"]),
            (["--name", "missing", "--folders", "lib", "nowhere", "--forbid", "app/"], 2, [], ["a.cpp"]),
        ]
        for args, status, reported, absent in cases:
            code, out = run(root, *args)
            name = args[1]
            if code != status:
                failures.append(f"{name}: exit status {code}, expected {status}\n{out}")
            for text in reported:
                if not any(line.startswith(text) for line in out.splitlines()):
                    failures.append(f"{name}: {text} not reported\n{out}")
            for text in absent:
                if text in out:
                    failures.append(f"{name}: {text} reported\n{out}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
