"""Plugin declaration files (tools/compiler/declarations.py): what they may
say, and the errors, with their places in the file, for what the compiler
cannot honour."""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from compiler.compile import compile_program  # noqa: E402
from compiler.diagnostics import Diagnostics  # noqa: E402

USES_WIDGET = """
Sub Main()
  Dim w As New Widget
  w.Size = 5
  Print Str(w.Size)
End Sub
"""

WIDGET = """{"classes": {"Widget": {
  "properties": [{"name": "Size", "type": "Integer"%s}]%s}}}"""


class DeclarationsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vexa-decl-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def compile(self, declarations, source=USES_WIDGET):
        path = os.path.join(self.folder, "w.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(declarations)
        diags = Diagnostics()
        text = compile_program([("app.vxb", source)], diags, {"declarations": [path]})
        return text, ["%s:%s:%s: %s" % (os.path.basename(e.file or "-"), e.line, e.column, e.message)
                      for e in diags.errors]

    def test_what_cannot_be_honoured_is_an_error_at_its_place(self):
        cases = [
            ("a setter's C parameter count", WIDGET % (', "setter_c_params": 2', ""),
             "w.json:2:54: 'setter_c_params' in property Widget.Size: plugin entry points take the object"),
            ("a getter's C parameter count", WIDGET % (', "getter_c_params": 2', ""),
             "w.json:2:54: 'getter_c_params' in property Widget.Size"),
            ("a method's C parameter count",
             WIDGET % ("", ', "methods": [{"name": "Grow", "c_params": 3}]'),
             "w.json:2:85: 'c_params' in method Widget.Grow"),
            ("a field offset the runtime decides", WIDGET % (', "offset": 8', ""),
             "w.json:2:54: 'offset' of property Widget.Size: the runtime hands"),
            ("an entry point other than the composed name", WIDGET % (', "setter": "intSetter"', ""),
             "w.json:2:54: 'setter' of property Widget.Size: a plugin's member is reached by its composed "
             "name 'Widget.Size.Set'"),
            ("an unknown type", WIDGET.replace('"Integer"', '"Integr"') % ("", ""),
             "w.json:2:35: unknown type 'Integr' in property Widget.Size"),
            ("an unknown key", WIDGET % (', "redonly": true', ""),
             "w.json:2:54: 'redonly' is not a key of property Widget.Size"),
            ("an unknown superclass", '{"classes": {"Widget": {"super": "Gadget"}}}',
             "w.json:1:25: unknown superclass 'Gadget' of class Widget"),
            ("a built-in class declared again", '{"classes": {"Dictionary": {}}}',
             "w.json:1:14: class Dictionary is a built-in class"),
            ("JSON that is not", '{"classes": {"Widget": {"properties": [}}}',
             "w.json:1:40: not a JSON value"),
            ("a key given twice", '{"classes": {}, "classes": {}}',
             "w.json:1:17: 'classes' appears twice"),
        ]
        for name, declarations, expected in cases:
            with self.subTest(name):
                text, errors = self.compile(declarations)
                self.assertIsNone(text)
                self.assertTrue(errors and errors[0].startswith(expected), errors)

    def test_fields_after_a_plugin_class_need_its_size(self):
        source = """
Class Big Inherits Widget
  Dim Extra As Integer
End Class
Class Plain Inherits Widget
End Class
Sub Main()
  Dim b As New Big
  Dim p As New Plain
End Sub
"""
        text, errors = self.compile(WIDGET % ("", ""), source)
        self.assertEqual(errors, ["app.vxb:3:7: class Big has fields, but the declarations of plugin class Widget "
                                  "do not give its size ('data_size')"])
        text, errors = self.compile(WIDGET % ("", ', "data_size": 8'), source)
        self.assertEqual(errors, [])
        # the program refuses to start when the plugin's instances differ
        self.assertIn("RuntimeLookupPluginClass(VEXA_STR(", text)
        self.assertIn("), 32);", text)

    def test_a_valid_file_compiles(self):
        text, errors = self.compile(WIDGET % (', "readonly": false', ', "data_size": 4, "events": '
                                              '[{"name": "Changed", "params": [{"name": "v", "type": "Integer"}]}]'))
        self.assertEqual(errors, [])
        self.assertIsNotNone(text)


if __name__ == "__main__":
    unittest.main()
