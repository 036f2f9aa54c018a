#!/usr/bin/env python3
"""The floor check catches what it is for, on a small tree made here."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)


class FloorCheck(unittest.TestCase):
    CASES = [
        # (what, files, expected problem fragments)
        ('downward and own-folder includes pass',
         {'strings/a.cpp': '#include "strings/a.h"\n#include "platform/p.h"\n#include "vexa.h"\n',
          'startup/m.cpp': '#include "app/x.h"\n#include "data/d.h"\n'}, []),
        ('an include of a higher floor fails',
         {'object/o.cpp': '#include "object/o.h"\n  #  include "errors/raise.h"\n'},
         ['object/o.cpp:2: includes errors/raise.h, above its own floor']),
        ('a sibling on the same floor fails',
         {'data/d.cpp': '#include "files/f.h"\n'},
         ['data/d.cpp:1: includes files/f.h, beside its own floor']),
        ('a folder on no floor fails',
         {'gadgets/g.cpp': '#include "platform/p.h"\n'},
         ['gadgets/: a folder on no floor']),
        ('an include into a folder on no floor fails',
         {'app/a.cpp': '#include "gadgets/g.h"\n', 'gadgets/.keep': ''},
         ['app/a.cpp:1: includes gadgets/g.h, a folder on no floor', 'gadgets/: a folder on no floor']),
        ('headers and list files are checked too',
         {'platform/p.h': '#include "strings/s.h"\n', 'values/v.inc': '#include "app/a.inc"\n'},
         ['platform/p.h:1: includes strings/s.h, above its own floor',
          'values/v.inc:1: includes app/a.inc, above its own floor']),
    ]

    def test_cases(self):
        for what, files, expected in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                make_tree(root, files)
                problems = check_layers.check(root)
                for fragment in expected:
                    self.assertTrue(any(fragment in p for p in problems), (fragment, problems))
                self.assertEqual(len(problems), len(expected), problems)


if __name__ == '__main__':
    unittest.main()
