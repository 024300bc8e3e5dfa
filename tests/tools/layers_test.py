#!/usr/bin/env python3
"""tools/layers.py on planted faults: an include across the table, a call across it with no
include (two small libraries built for the test), a link CMake declares, a stale table."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import layers  # noqa: E402


class LayersTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="salvo-layers-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, path, text):
        full = os.path.join(self.dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
        return full

    def test_includes_across_the_table_are_named_by_file_and_line(self):
        cases = [
            ("platform/ui/a.cpp", '#include "platform/ui/ui.h"\n#include <vector>\n', []),
            ("platform/ui/b.cpp", '\n#include "platform/physics/physics.h"\n',
             ["platform/ui/b.cpp:2: salvo_ui includes platform/physics/physics.h of "
              "salvo_physics"]),
            ("platform/core/c.cpp", '#include "flow/shared_flags.h"\n',
             ["platform/core/c.cpp:1: salvo_core includes flow/shared_flags.h of salvo_game"]),
            ("flow/d.cpp", "#include <btBulletDynamicsCommon.h>\n",
             ["flow/d.cpp:1: salvo_game includes <btBulletDynamicsCommon.h> of bullet"]),
            ("bench/e.cpp", '#include "tests/support/temp_dir.h"\n',
             ["bench/e.cpp:1: bench includes tests/support/temp_dir.h of tests"]),
            # A file of a module's own: the window side may use SDL, the services may not.
            ("platform/input/sdl_input.cpp", "#include <SDL2/SDL.h>\n", []),
            ("platform/input/f.cpp", "#include <SDL2/SDL.h>\n",
             ["platform/input/f.cpp:1: salvo_services includes <SDL2/SDL.h> of sdl"]),
        ]
        for path, text, want in cases:
            with self.subTest(path=path):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.write(path, text)
                got = [f.split(", which")[0] for f in layers.check_includes(self.dir)]
                self.assertEqual(got, want)

    def test_a_call_across_the_table_with_no_include_is_found_in_the_built_library(self):
        cxx = shutil.which("c++")
        if not cxx:
            self.skipTest("no C++ compiler")
        archives = {}
        for name, text in [
                ("salvo_physics", "namespace salvo { int stepRate() { return 120; } }\n"),
                ("salvo_ui", "namespace salvo { int stepRate(); int ui() { return stepRate(); } }\n"),
                ("salvo_render", "namespace salvo { int stepRate(); int draw() { return 1; } }\n")]:
            src = self.write(name + ".cpp", text)
            obj = os.path.join(self.dir, name + ".o")
            lib = os.path.join(self.dir, "lib" + name + ".a")
            subprocess.run([cxx, "-c", src, "-o", obj], check=True)
            subprocess.run(["ar", "rcs", lib, obj], check=True)
            archives[name] = lib
        faults = layers.check_symbols(archives)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("salvo_ui (salvo_ui.o) uses salvo::stepRate() of salvo_physics", faults[0])

    def test_links_cmake_declares_across_the_table(self):
        links = self.write("links.txt", "salvo_ui: salvo_core\n"
                                        "salvo_render: salvo_core;salvo_ui;salvo_physics\n"
                                        "salvo_game: salvo_core;SQLite::SQLite3\n"
                                        "salvo_core: nlohmann_json::nlohmann_json;odd_lib\n")
        got = sorted(f.split(", which")[0] for f in layers.check_links(links))
        self.assertEqual(got, ["CMake links salvo_core with odd_lib",
                               "CMake links salvo_game with SQLite::SQLite3 (sqlite)",
                               "CMake links salvo_render with salvo_physics"])

    def test_the_documented_table_is_the_one_written_from_the_source(self):
        begin, end = layers.BEGIN, layers.END
        fresh = layers.doc_with_table(f"# A\n{begin}\n| old |\n{end}\nafter\n")
        self.assertIn(layers.table(), fresh)
        self.assertTrue(fresh.endswith(f"{end}\nafter\n"))
        self.assertEqual(layers.doc_with_table(fresh), fresh)
        self.assertIsNone(layers.doc_with_table("# no block\n"))


if __name__ == "__main__":
    unittest.main()
