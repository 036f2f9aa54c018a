#!/usr/bin/env python3
"""JSONItem against Python's json module: a table of texts in the manner of
the well-known y_ (must be accepted), n_ (must be rejected) and i_ (the
parser's own choice) categories, run through tests/text/json_cases.vxb
under Wine.  An accepted text must come back (ToString, compact) exactly as
json.dumps(json.loads(text), separators=(',', ':'), ensure_ascii=False)
writes it; a rejected one must raise JSONException, and where Python says
where the fault is, the runtime must name the same line and column (or,
for a fault inside a number, a string or an escape, which Python places at
the token's start, a column inside that token).  The i_
cases check the choices the documentation gives.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (name, text): y_ and n_ are decided by Python, strictly (no NaN/Infinity).
Y = [
    ('y_array_empty', '[]'),
    ('y_array_nested_empty', '[[],[[]],{}]'),
    ('y_array_mixed', '[1, -2, 3.5, "a", true, false, null, {}, []]'),
    ('y_array_blanks', ' \t\r\n[ 1 ,\n2\t]\r\n '),
    ('y_object_empty', '{}'),
    ('y_object_simple', '{"a": 1, "b": [true, null]}'),
    ('y_object_empty_key', '{"": 0}'),
    ('y_object_duplicate_key', '{"a": 1, "b": 2, "a": 3}'),
    ('y_object_duplicate_key_many',
     '{' + ','.join('"k%d": %d' % (i % 20, i) for i in range(40)) + '}'),
    ('y_object_long', '{' + ','.join('"key%d": %d' % (i, i) for i in range(100)) + '}'),
    ('y_object_key_order', '{"z": 1, "a": 2, "m": 3}'),
    ('y_number_zero', '[0]'),
    ('y_number_minus_zero', '[-0]'),
    ('y_number_minus_zero_double', '[-0.0]'),
    ('y_number_int_max', '[9223372036854775807, -9223372036854775808]'),
    ('y_number_beyond_double', '[9007199254740993]'),
    ('y_number_exponents', '[1e5, 1E5, 1e+5, 1e-5, 1.5E-3, 123e45, 0e0]'),
    ('y_number_fractions', '[0.1, 0.30000000000000004, 2.5, 1.0, 100.0, 1e16, 1e15, 0.0001]'),
    ('y_number_double_extremes', '[1.7976931348623157e308, 5e-324, 2.2250738585072014e-308]'),
    ('y_number_underflow', '[1e-400]'),
    ('y_string_empty', '[""]'),
    ('y_string_escapes', r'["\"\\\/\b\f\n\r\t"]'),
    ('y_string_u_escapes', r'["\u0041\u00e9\u20ac\u0000\u001f"]'),
    ('y_string_surrogate_pair', r'["\ud83d\ude00 \uD834\uDD1E"]'),
    ('y_string_utf8', '["caf\u00e9 \u65e5\u672c \U0001F600"]'),
    ('y_string_controls_escaped', '["\\u0001\\u007f"]'),
    ('y_string_del', '["\x7f"]'),
    ('y_string_u2028', '["\u2028\u2029"]'),
    ('y_string_nonchar', '["\uffff\U0010ffff"]'),
    ('y_string_key_unicode', '{"\u00e9t\u00e9": "\u00e9"}'),
    ('y_nested_deep', '[' * 500 + ']' * 500),
]

N = [
    ('n_empty', ''),
    ('n_blank', ' \n '),
    ('n_array_trailing_comma', '[1,]'),
    ('n_array_leading_comma', '[,1]'),
    ('n_array_missing_comma', '[1 2]'),
    ('n_array_unclosed', '[1, 2'),
    ('n_array_unclosed_nested', '[[1]'),
    ('n_array_colon', '[1: 2]'),
    ('n_object_trailing_comma', '{"a": 1,}'),
    ('n_object_unquoted_key', '{a: 1}'),
    ('n_object_single_quotes', "{'a': 1}"),
    ('n_object_missing_colon', '{"a" 1}'),
    ('n_object_missing_value', '{"a":}'),
    ('n_object_number_key', '{1: 2}'),
    ('n_object_comma_only', '{,}'),
    ('n_object_unclosed', '{"a": 1'),
    ('n_object_key_only', '{"a"}'),
    ('n_number_leading_zero', '[01]'),
    ('n_number_plus', '[+1]'),
    ('n_number_dot_start', '[.5]'),
    ('n_number_dot_end', '[1.]'),
    ('n_number_exp_empty', '[1e]'),
    ('n_number_exp_sign_only', '[1e+]'),
    ('n_number_minus_only', '[-]'),
    ('n_number_minus_space', '[- 1]'),
    ('n_number_hex', '[0x10]'),
    ('n_number_nan', '[NaN]'),
    ('n_number_infinity', '[Infinity]'),
    ('n_number_minus_infinity', '[-Infinity]'),
    ('n_literal_caps', '[True]'),
    ('n_literal_truncated', '[tru]'),
    ('n_literal_nul', '[nul]'),
    ('n_string_single_quote', "['a']"),
    ('n_string_unclosed', '["abc'),
    ('n_string_raw_newline', '["a\nb"]'),
    ('n_string_raw_tab', '["a\tb"]'),
    ('n_string_bad_escape', r'["\x41"]'),
    ('n_string_escape_short_u', r'["\u12"]'),
    ('n_string_escape_bad_hex', r'["\u12G4"]'),
    ('n_string_backslash_end', '["\\'),
    ('n_comment', '[1] // c'),
    ('n_block_comment', '[1 /* c */]'),
    ('n_two_documents', '[1][2]'),
    ('n_trailing_garbage', '{"a": 1}x'),
    ('n_bom_inside', '[\ufeff1]'),
    ('n_close_only', ']'),
]

# (name, text bytes, expected line): "ok HEX" with the UTF-8 of what
# ToString must give, or "error" and a fragment of the message.
I = [
    # A surrogate without its partner becomes U+FFFD.
    ('i_string_lone_high', rb'["\ud800"]', 'ok ' + '["\ufffd"]'),
    ('i_string_lone_low', rb'["\udc00x"]', 'ok ' + '["\ufffdx"]'),
    ('i_string_high_then_text', rb'["\ud800\u0041"]', 'ok ' + '["\ufffdA"]'),
    ('i_string_two_highs', rb'["\ud800\ud800\udc00"]', 'ok ' + '["\ufffd\U00010000"]'),
    # Bytes that are not UTF-8 are refused.
    ('i_string_invalid_utf8', b'["\xff"]', 'error Invalid UTF-8'),
    ('i_string_overlong', b'["\xc0\xaf"]', 'error Invalid UTF-8'),
    ('i_string_utf8_surrogate', b'["\xed\xa0\x80"]', 'error Invalid UTF-8'),
    ('i_string_truncated_utf8', b'["\xe2\x82"]', 'error Invalid UTF-8'),
    # A leading byte order mark is skipped.
    ('i_bom_start', b'\xef\xbb\xbf[1]', 'ok [1]'),
    # Integers beyond 64 bits become the nearest Double.
    ('i_number_huge_int', b'[123456789012345678901234567890]', 'ok [1.2345678901234568e+29]'),
    ('i_number_int_min_minus_one', b'[-9223372036854775809]', 'ok [-9.223372036854776e+18]'),
    # A number beyond Double has no value to give back.
    ('i_number_huge_exp', b'[1e400]', 'error too large for a Double'),
    ('i_number_neg_huge_exp', b'[-1e400]', 'error too large for a Double'),
    # A JSONItem holds an object or an array.
    ('i_structure_lonely_int', b'42', 'error single value'),
    ('i_structure_lonely_string', b'"a"', 'error single value'),
    ('i_structure_lonely_null', b'null', 'error single value'),
    # Nesting past MaxDepth (1000 here) is refused, not a stack overflow.
    ('i_structure_too_deep', b'[' * 100000, 'error depth limit'),
    ('i_structure_deep_objects', b'{"a":' * 2000 + b'1' + b'}' * 2000, 'error depth limit'),
]

# Cases run with their own limits: (name, depth, size, text, expected).
LIMITED = [
    ('i_limit_depth_exact', 3, 1000, b'[[[1]]]', 'ok [[[1]]]'),
    ('i_limit_depth_over', 3, 1000, b'[[[[1]]]]', 'error depth limit (3)'),
    ('i_limit_size_exact', 1000, 5, b'[1,2]', 'ok [1,2]'),
    ('i_limit_size_over', 1000, 5, b'[1, 2]', 'error size limit (5 bytes)'),
]


def token_span(text, line, column):
    """Where a token starting at Python's position ends (a column on the
    same line): Python places a fault inside a number, a string or an
    escape at the token's first character, the runtime at the character
    that breaks it.  None when no token starts there."""
    row = text.split('\n')[line - 1]
    i = column - 1
    if i >= len(row):
        return None
    if row[i] == '"' or row[i] == '\\':
        j = i + 1
        while j < len(row) and row[j] != '"':
            j += 2 if row[j] == '\\' else 1
        return j + 1
    if row[i] in '-+.eE0123456789':  # a number, or the part Python did not take of one
        j = i
        while j < len(row) and row[j] in '-+.eE0123456789':
            j += 1
        return j + 1
    if row[i] == 'u':  # a \u escape: the four characters after it
        return i + 6
    return None


def dumps(value):
    return json.dumps(value, separators=(',', ':'), ensure_ascii=False)


def strict(text):
    def refuse(name):
        raise ValueError('constant ' + name)
    return json.loads(text, parse_constant=refuse)


def python_view(text):
    """('ok', compact text) or ('error', line, column or None)."""
    try:
        value = strict(text)
    except json.JSONDecodeError as e:
        return ('error', e.lineno, e.colno)
    except (ValueError, RecursionError):
        return ('error', None, None)
    if not isinstance(value, (list, dict)):
        return ('scalar',)
    return ('ok', dumps(value))


def run(args, lines):
    with tempfile.TemporaryDirectory() as scratch:
        exe = os.path.join(scratch, 'json_cases.exe')
        subprocess.run([args.vexac, os.path.join(HERE, 'json_cases.vxb'), '-o', exe, '--runtime', args.runtime],
                       check=True)
        p = subprocess.run([args.wine, exe], input='\n'.join(lines).encode() + b'\n', stdout=subprocess.PIPE,
                           timeout=600)
        if p.returncode != 0:
            sys.exit('json_cases.exe exited with %d' % p.returncode)
        return p.stdout.decode('utf-8').splitlines()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--vexac', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--wine', required=True)
    args = ap.parse_args()

    lines, checks = [], []
    text_of = dict(Y + N)
    for name, text in Y + N:
        lines.append(text.encode('utf-8').hex() or '-')
        checks.append((name, python_view(text)))
    for name, data, expected in I:
        lines.append(data.hex())
        checks.append((name, ('expect', expected)))
    for name, depth, size, data, expected in LIMITED:
        lines.append('limits %d %d' % (depth, size))
        lines.append(data.hex())
        checks.append((name, ('expect', expected)))
    got = run(args, lines)
    if len(got) != len(checks):
        sys.exit('expected %d result lines, got %d:\n%s' % (len(checks), len(got), '\n'.join(got)))

    failures = []
    for (name, want), line in zip(checks, got):
        if line.startswith('ok '):
            result = ('ok', bytes.fromhex(line[3:]).decode('utf-8'))
        elif line.startswith('error JSONException '):
            m = re.match(r'error JSONException (-?\d+) (.*)', line)
            where = re.search(r'\(line (\d+), column (\d+)\)$', m.group(2))
            result = ('error', m.group(2), (int(where.group(1)), int(where.group(2))) if where else None)
        else:
            result = ('other', line)
        problem = None
        if name.startswith('y_'):
            if want[0] != 'ok':
                problem = 'Python itself does not accept it'
            elif result != want:
                problem = 'want %r, got %r' % (want[1], result)
        elif name.startswith('n_'):
            if want[0] != 'error':
                problem = 'Python accepts it'
            elif result[0] != 'error':
                problem = 'accepted: %r' % (result,)
            elif want[1] is not None and result[2] != (want[1], want[2]) and not (
                    result[2] and result[2][0] == want[1] and
                    want[2] < result[2][1] <= (token_span(text_of[name], want[1], want[2]) or 0)):
                problem = 'fault placed at %r, Python says line %d, column %d (%s)' % (
                    result[2], want[1], want[2], result[1])
        else:
            expected = want[1]
            if expected.startswith('ok '):
                if result != ('ok', expected[3:]):
                    problem = 'want %r, got %r' % (expected, result)
            elif result[0] != 'error' or expected[6:] not in result[1]:
                problem = 'want an error with %r, got %r' % (expected[6:], result)
        if problem:
            failures.append('%s: %s' % (name, problem))
    for f in failures:
        print('FAIL', f)
    print('%d passed, %d failed' % (len(checks) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
