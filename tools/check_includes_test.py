#!/usr/bin/env python3
"""The include-graph check on a small tree: each row adds one include and says whether it passes."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

LAYERS = {
    'engine': set(),
    'physics': {'engine'},
    'frame': {'engine', 'physics'},
    'road': {'frame', 'physics'},
}

TREE = {
    'engine/cmd.h': '',
    'physics/physics.h': '#include "physics/cd_geo.h"\n',
    'physics/cd_geo.h': '',
    'physics/tests/fixture.h': '',
    'frame/frame.h': '// Shared: frame/bridge.h\n// Shared: frame/services/\n',
    'frame/bridge.h': '#include "engine/cmd.h"\n',
    'frame/frame_local.h': '',
    'frame/services/traffic.h': '',
    'frame/services/inner/deeper.h': '',
    'road/road.h': '',
    'road/lanes.h': '',
    'host/engine/cmd.h': '',
    'host/testkit/testkit.h': '',
}

# (including file, include line, passes)
CASES = [
    ('physics/rigid_body.cpp', '#include "road/road.h"', False),  # up the graph
    ('physics/tests/body_test.cpp', '#include "road/road.h"', False),  # tests too
    ('physics/rigid_body.cpp', '#include "frame/frame.h"', False),
    ('road/lanes.cpp', '#include "host/engine/cmd.h"', False),  # module code into host/
    ('road/lanes.cpp', '#include "engine/cmd.h"', True),  # the module's declaration
    ('road/tests/lanes_test.cpp', '#include "host/engine/cmd.h"', True),
    ('road/tests/lanes_test.cpp', '#include "host/testkit/testkit.h"', True),
    ('road/lanes.cpp', '#include "testkit/testkit.h"', False),  # only through the host root
    ('road/lanes.cpp', '#include "physics/physics.h"', True),  # public header, two layers down
    ('road/lanes.cpp', '#include "physics/cd_geo.h"', False),  # private to physics
    ('road/lanes.cpp', '#include "frame/bridge.h"', True),  # marked shared
    ('road/lanes.cpp', '#include "frame/frame_local.h"', False),
    ('road/lanes.cpp', '#include "frame/services/traffic.h"', True),  # in a shared folder
    ('road/lanes.cpp', '#include "frame/services/inner/deeper.h"', False),  # not below it
    ('road/lanes.cpp', '#include "lanes.h"', True),  # beside the file
    ('road/lanes.cpp', '#include "road/lanes.h"', True),
    ('road/lanes.cpp', '#include "physics/tests/fixture.h"', False),
    ('road/tests/lanes_test.cpp', '#include "physics/tests/fixture.h"', True),
    ('road/lanes.cpp', '#include <road/road.h>', False),
    ('road/lanes.cpp', '#include <vector>', True),
    ('engine/cvar.h', '#include "frame/frame.h"', False),
    ('frame/bridge.cpp', '#include "road/road.h"', False),
]


class check_includes_test(unittest.TestCase):
    def test_each_include(self):
        for rel, line, passes in CASES:
            with self.subTest(file=rel, include=line), tempfile.TemporaryDirectory() as root:
                for path, text in {**TREE, rel: line + '\n'}.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                        f.write(text)
                problems = check_includes.check(root, LAYERS)
                self.assertEqual(problems == [], passes, problems)

    def test_layers_are_followed_down_through_every_folder(self):
        below = check_includes.reachable(LAYERS)
        self.assertEqual(below['road'], {'frame', 'physics', 'engine'})
        self.assertEqual(below['engine'], set())


if __name__ == '__main__':
    unittest.main()
