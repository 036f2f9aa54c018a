#!/usr/bin/env python3
"""The loader of builtins.json (tools/compiler/builtins.py) on the committed
file and on small fixtures, and the generator's conversion of a dump
(tools/compiler/gen_builtins.py) without Wine."""
import copy
import json
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))

from compiler import builtins as vb  # noqa: E402
from compiler import gen_builtins as gen  # noqa: E402


def fixture_doc(classes=None, modules=None, functions=None):
    def cls(super_=None, methods=(), properties=(), events=()):
        return {'super': super_, 'interface': False, 'size': 24, 'registered': True, 'hidden': False,
                'initializer': None, 'finalizer': None, 'interfaces': [], 'constructors': [],
                'methods': list(methods), 'properties': list(properties), 'events': list(events), 'constants': []}
    doc = {'classes': {}, 'modules': modules or {}, 'functions': functions or {}}
    for name, spec in (classes or {}).items():
        doc['classes'][name] = cls(**spec)
    return doc


def prop(name, getter, offset=0, setter=None, type_='Integer'):
    return {'name': name, 'type': type_, 'getter': getter, 'setter': setter, 'offset': offset}


def method(name, entry, params=()):
    return {'name': name, 'params': [{'name': p, 'type': 'Integer'} for p in params], 'result': None,
            'entry': entry, 'assigner': None, 'shared': False}


class CommittedFile(unittest.TestCase):
    """What the checker and the generator rely on in the real builtins.json."""

    @classmethod
    def setUpClass(cls):
        cls.b = vb.load()

    def test_lookups_ignore_letter_case(self):
        b = self.b
        cases = [
            (b.find_class, 'dictionary', 'Dictionary'),
            (b.find_class, 'TCPSOCKET', 'TCPSocket'),
            (b.find_module, 'system', 'System'),
            (b.find_module, 'NETWORK', 'Network'),
        ]
        for find, name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(find(name).name, expected)
        self.assertEqual([f.entry for f in b.functions('mId')], ['StringDBCSMid2', 'StringDBCSMid3'])
        self.assertEqual(b.find_property('dictionary', 'COUNT').name, 'Count')
        self.assertEqual(b.find_event('consoleapplication', 'run').name, 'Run')
        self.assertIsNone(b.find_class('NoSuchClass'))
        self.assertEqual(b.functions('NoSuchFunction'), [])

    def test_members_are_found_through_superclasses(self):
        b = self.b
        connect = b.find_method('TCPSocket', 'Connect')
        self.assertEqual([(m.owner, m.entry) for m in connect], [('SocketCore', 'SocketConnect')])
        self.assertEqual(b.find_property('NilObjectException', 'Message').owner, 'RuntimeException')
        self.assertEqual(len(b.find_method('_Blowfish', 'Encipher')), 2)
        self.assertEqual(len(b.constructors('FolderItem')), 3)
        self.assertTrue(b.is_subclass('TCPSocket', 'socketcore'))
        self.assertFalse(b.is_subclass('SocketCore', 'TCPSocket'))

    def test_event_slots_follow_the_superclass_slots(self):
        events = self.b.events('TCPSocket')
        self.assertEqual([(e.name, e.slot) for e in events],
                         [('DataAvailable', 0), ('Error', 1), ('SendComplete', 2), ('Connected', 3),
                          ('SendProgress', 4)])
        progress = self.b.find_event('TCPSocket', 'SendProgress')
        self.assertEqual([(p.name, p.type) for p in progress.params],
                         [('bytesSent', 'Integer'), ('bytesLeft', 'Integer')])
        self.assertEqual(progress.result, 'Boolean')
        run = self.b.find_event('ConsoleApplication', 'Run')
        self.assertEqual((run.slot, run.params[0].type, run.result), (0, 'String()', 'Integer'))

    def test_calling_forms(self):
        b = self.b
        message = b.find_property('RuntimeException', 'Message')
        system = b.find_module('System')
        instr2 = [f for f in b.functions('InStr') if len(f.params) == 2][0]
        cases = [
            # the generic accessors need the field's offset
            ('getter', message.get_args('e'), ['e', '28']),
            ('setter', message.set_args('e', 'v'), ['e', '28', 'v']),
            ('module method', b.find_method(system, 'Log')[0].call_args('sys', ['1000', 'm']), ['sys', '1000', 'm']),
            ('module property', b.find_property(system, 'CommandLine').get_args('sys'), ['sys', '0']),
            # the SDK declares these with fewer parameters than the form
            ('no self', b.find_method('ConsoleApplication', 'YieldToNextThread')[0].call_args('app', []), []),
            ('getter without offset', b.find_property('ConsoleApplication', 'CurrentThread').get_args('app'), []),
            ('function', b.functions('Left')[0].call_args(['s', 'n']), ['s', 'n']),
            ('fixed argument', instr2.call_args(['s', 'f']), ['1', 's', 'f']),
        ]
        for what, got, expected in cases:
            with self.subTest(what):
                self.assertEqual(got, expected)
        self.assertEqual(system.object, 'getSystemObject')
        self.assertEqual(b.find_method(system, 'Log')[0].form, 'module')
        self.assertEqual(b.find_method('Dictionary', 'HasKey')[0].form, 'method')
        value = b.find_method('Dictionary', 'Value')[0]
        self.assertEqual(value.assign_args('d', ['k'], 'v'), ['d', 'k', 'v'])
        instr = b.functions('InStr')
        self.assertEqual([(len(f.params), f.extends, f.entry) for f in instr],
                         [(2, False, 'StringInStr'), (3, False, 'StringInStr'), (3, True, 'StringExtendsInStr')])

    def test_generic_accessors_keep_their_offsets(self):
        generic = {'byteGetter', 'boolGetter', 'shortGetter', 'intGetter', 'singleGetter', 'doubleGetter',
                   'int64Getter', 'stringGetter', 'StringToSSGetter', 'objGetter'}
        seen = 0
        for cls in self.b.classes.values():
            for p in cls.properties:
                if p.getter in generic:
                    seen += 1
                    self.assertGreaterEqual(p.offset, 24, '%s.%s reads the object header' % (cls.name, p.name))
        self.assertGreater(seen, 0)

    def test_references(self):
        b = self.b
        for name in ('System', 'Network', 'Encodings'):
            with self.subTest(name):
                self.assertIn(b.find_module(name).object, vb.NOT_NEW_REFERENCES)
        self.assertTrue(b.find_property('RuntimeException', 'Message').result_owned)
        self.assertTrue(b.functions('Split')[0].result_owned)

    def test_types_use_the_language_spelling(self):
        b = self.b
        # the tables write a Variant result as no result: the SDK tells them apart
        self.assertEqual(b.find_method('Dictionary', 'Value')[0].result, 'Variant')
        self.assertIsNone(b.find_method('Dictionary', 'Clear')[0].result)
        self.assertEqual(b.functions('Split')[0].result, 'String()')
        self.assertEqual(b.find_property('ConsoleApplication', 'ExecutableFile').type, 'FolderItem')
        byref = b.find_method('_Blowfish', 'Encipher')[0].params[0]
        self.assertEqual((byref.type, byref.byref), ('Integer', True))
        sleep = b.find_method('ConsoleApplication', 'DoEvents')[0].params[0]
        self.assertEqual((sleep.optional, sleep.default), (True, 10))

    def test_hidden_members(self):
        b = self.b
        cases = [
            (b.find_property('Timer', '__vxf_mImp'), True),
            (b.find_property('Variant', 'OSTypeValue'), True),
            (b.find_method('ConsoleApplication', '_AddPollableObject')[0], True),
            (b.find_method('_VariantBoolean', 'Operator_Convert')[0], True),
            (b.find_method('Dictionary', 'HasKey')[0], False),
            # rows with flags 0 that the language does show
            (b.find_method('RuntimeException', 'Stack')[0], False),
            (b.find_method('System', 'Log')[0], False),
            (b.find_property('Dictionary', 'Count'), False),
        ]
        for member, hidden in cases:
            with self.subTest(member.name):
                self.assertIs(member.hidden, hidden)

    def test_every_entry_point_is_exported(self):
        with open(vb.DEFAULT_PATH, encoding='utf-8') as f:
            self.assertEqual(json.load(f)['notes'], [])


class Fixtures(unittest.TestCase):
    def load_doc(self, doc):
        with tempfile.NamedTemporaryFile('w', suffix='.json', delete=False) as f:
            json.dump(doc, f)
        self.addCleanup(os.unlink, f.name)
        return vb.load(f.name)

    def test_nearest_member_wins(self):
        doc = fixture_doc(classes={
            'Base': {'methods': [method('Go', 'baseGo')], 'properties': [prop('P', 'baseP', 24)]},
            'Derived': {'super_': 'Base', 'methods': [method('go', 'derivedGo', ['n'])],
                        'properties': [prop('p', 'derivedP', 32)]},
        })
        b = self.load_doc(doc)
        self.assertEqual([m.entry for m in b.find_method('derived', 'GO')], ['derivedGo', 'baseGo'])
        self.assertEqual(b.find_property('Derived', 'P').getter, 'derivedP')
        self.assertEqual(b.find_property('Base', 'P').getter, 'baseP')

    def test_malformed_files_are_reported(self):
        good = fixture_doc(classes={'A': {}})
        no_super = fixture_doc(classes={'A': {'super_': 'Missing'}})
        missing_key = copy.deepcopy(good)
        del missing_key['classes']['A']['size']
        for what, doc in [('unknown superclass', no_super), ('missing key', missing_key),
                          ('no classes', {'modules': {}, 'functions': {}})]:
            with self.subTest(what):
                with self.assertRaises(vb.BuiltinsError):
                    self.load_doc(doc)
        with self.assertRaises(vb.BuiltinsError):
            vb.load(os.path.join(tempfile.gettempdir(), 'no-such-dir', 'builtins.json'))


def dump_entry(name, export='yes'):
    return {'name': name, 'export': export, 'code': True}


def dump_class(name, **kw):
    d = {'name': name, 'registered': True, 'module': False, 'converted': True, 'super': None,
         'interface': False, 'size': 24, 'initializer': None, 'finalizer': None, 'interfaces': [],
         'methods': [], 'properties': [], 'events': [], 'handles': []}
    d.update(kw)
    return d


def dump_method(name, entry, params=(), result=None):
    return {'name': name, 'params': [{'name': p, 'type': 'Integer', 'byref': False, 'paramarray': False}
                                     for p in params],
            'result': result, 'entry': entry, 'assigner': None, 'extension': 0, 'flags': 4}


SUPPLEMENT = {'modules': {'_M': {'name': 'M', 'object': 'getM'}},
              'entries': {'fLen': {'params': [['s', 'String']], 'result': 'Integer'}},
              'forms': {}}
PROTOTYPES = {'getM': 0, 'fLen': 1, 'aGo': 2, 'aYield': 0, 'aGet': 1}


MODULE = dump_class('_M', module=True, size=0)


def dump_doc(classes=(), modules=(MODULE,), functions=()):
    return {'classes': list(classes), 'modules': list(modules), 'unregistered': [], 'functions': list(functions)}


class Generator(unittest.TestCase):
    def test_event_parameter_text(self):
        cases = [
            ('', []),
            ('args() as String', [('args', 'String()', False)]),
            ('bytesSent as Integer, bytesLeft as Integer', [('bytesSent', 'Integer', False),
                                                            ('bytesLeft', 'Integer', False)]),
            ('grid(,) As Double, ByRef n As Integer', [('grid', 'Double(,)', False), ('n', 'Integer', True)]),
            ('error As RuntimeException', [('error', 'RuntimeException', False)]),
        ]
        for text, expected in cases:
            with self.subTest(text):
                got = [(p['name'], p['type'], p['byref']) for p in gen.parse_event_params(text)]
                self.assertEqual(got, expected)
        for bad in ('args', 'a as', 'x() as String,'):
            with self.subTest(bad):
                with self.assertRaises(gen.GenError):
                    gen.parse_event_params(bad)

    def test_entry_points_that_do_not_bind_are_marked(self):
        cls = dump_class('A', methods=[dump_method('Go', dump_entry('aGo', 'no'), ['n']),
                                       dump_method('Other', dump_entry('aGo', 'other'), ['n']),
                                       dump_method('Fine', dump_entry('aGo'), ['n'])])
        doc = gen.convert(dump_doc([cls]), SUPPLEMENT, PROTOTYPES)
        methods = {m['name']: m for m in doc['classes']['A']['methods']}
        self.assertIs(methods['Go'].get('exported'), False)
        self.assertIs(methods['Other'].get('exported'), False)
        self.assertNotIn('exported', methods['Fine'])
        self.assertEqual(len(doc['notes']), 2)
        self.assertIs(vb.Builtins(doc).find_method('A', 'Go')[0].exported, False)

    def test_sdk_parameter_counts_are_recorded_where_they_differ(self):
        cls = dump_class('A', methods=[dump_method('Go', dump_entry('aGo'), ['n']),
                                       dump_method('Yield', dump_entry('aYield')),
                                       dump_method('Unknown', dump_entry('aNone'))],
                         properties=[{'name': 'P', 'type': 'Integer', 'getter': dump_entry('aGet'), 'setter': None,
                                      'offset': 0, 'slot': True}])
        doc = gen.convert(dump_doc([cls]), SUPPLEMENT, PROTOTYPES)
        methods = {m['name']: m for m in doc['classes']['A']['methods']}
        self.assertNotIn('c_params', methods['Go'])
        self.assertEqual(methods['Yield']['c_params'], 0)
        self.assertIs(methods['Unknown']['sdk'], False)
        self.assertEqual(doc['classes']['A']['properties'][0]['getter_c_params'], 1)

    def test_supplement_must_agree_with_the_runtime_and_the_sdk(self):
        fn = {'name': 'Len', 'byte_forms': [dump_entry('fLen'), None], 'character_forms': [None, None],
              'method_form': None}
        module = MODULE
        ok = gen.convert(dump_doc(modules=[module], functions=[fn]), SUPPLEMENT, PROTOTYPES)
        self.assertEqual(ok['functions']['Len'][0]['entry'], 'fLen')
        self.assertEqual(ok['modules']['M']['object'], 'getM')
        wrong_count = copy.deepcopy(SUPPLEMENT)
        wrong_count['entries']['fLen']['params'].append(['extra', 'Integer'])
        untyped = dict(fn, byte_forms=[dump_entry('fUntyped'), None])
        cases = [
            ('parameter count differs from the SDK', dump_doc(modules=[module], functions=[fn]), wrong_count),
            ('no types for an entry', dump_doc(modules=[module], functions=[untyped]), SUPPLEMENT),
            ('module without a language name', dump_doc(modules=[module, dump_class('_N', module=True)]), SUPPLEMENT),
            ('supplement names a module the runtime lacks', dump_doc(modules=[]), SUPPLEMENT),
        ]
        for what, dump, supplement in cases:
            with self.subTest(what):
                with self.assertRaises(gen.GenError):
                    gen.convert(dump, supplement, PROTOTYPES)

    def test_output_does_not_depend_on_dump_order(self):
        a = dump_class('Alpha', methods=[dump_method('Go', dump_entry('aGo'), ['n'])])
        b = dump_class('beta', super='Alpha')
        one = gen.render_document(gen.convert(dump_doc([a, b]), SUPPLEMENT, PROTOTYPES))
        two = gen.render_document(gen.convert(dump_doc([b, a]), SUPPLEMENT, PROTOTYPES))
        self.assertEqual(one, two)
        self.assertEqual(json.loads(one)['classes']['beta']['super'], 'Alpha')

    def test_results_the_table_leaves_out(self):
        cases = [
            # table result, SDK result -> result, C type, noted
            (None, 'VexaObject *', 'Variant', None, False),
            (None, 'void', None, None, False),
            (None, 'uint32_t', None, 'uint32_t', False),
            ('Integer', 'int32_t', 'Integer', None, False),
            ('Integer', 'void', 'Integer', None, True),
            ('Integer', None, 'Integer', None, False),
        ]
        for table, sdk, result, c_type, noted in cases:
            with self.subTest(table=table, sdk=sdk):
                marks = []
                returns = {'e': sdk} if sdk else {}
                self.assertEqual(gen.method_result(table, 'e', returns, marks, 'A.M'), (result, c_type))
                self.assertEqual(bool(marks), noted)

    def test_sdk_prototypes_are_read(self):
        protos = gen.sdk_prototypes()
        cases = [('StringLeft', 2), ('YieldToNextThread', 0), ('getSystemObject', 0), ('StringMid3', 3)]
        for name, count in cases:
            with self.subTest(name):
                self.assertEqual(protos.get(name), count)
        results = gen.sdk_results()
        for name, c_type in [('dictionaryValueGetter', 'VexaObject *'), ('StringLeft', 'VexaString *'),
                             ('YieldToNextThread', 'void'), ('StringVal', 'double')]:
            with self.subTest(name):
                self.assertEqual(results.get(name), c_type)


if __name__ == '__main__':
    unittest.main()
