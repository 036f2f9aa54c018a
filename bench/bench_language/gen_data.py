#!/usr/bin/env python3
"""The inputs of the JSON and regular expression benchmarks: a JSON
document of about N bytes (records of numbers, texts with escapes and
characters beyond ASCII, nested arrays and objects) and N bytes of web
server log lines.  The same seed gives the same bytes."""
import json
import random

WORDS = ['alpha', 'beta', 'gamma', 'delta', 'caf\u00e9', '\u65e5\u672c', 'quote"d', 'back\\slash', 'tab\there',
         'line\nbreak', 'emoji \U0001F600', 'plain', 'x' * 30]
PATHS = ['/', '/index.html', '/api/v1/items', '/api/v1/items/42', '/static/app.js', '/login', '/search?q=x']
METHODS = ['GET', 'GET', 'GET', 'POST', 'PUT', 'DELETE']
STATUSES = ['200', '200', '200', '304', '404', '500', '201']


def json_document(size, seed):
    rng = random.Random(seed)
    records, total = [], 0
    # The indented document is about 1.37 times the records written compact.
    while total < size / 1.37:
        r = {
            'id': len(records),
            'big': rng.randint(-2 ** 62, 2 ** 62),
            'score': round(rng.uniform(-1000, 1000), rng.randint(0, 6)),
            'ratio': rng.random(),
            'name': ' '.join(rng.choice(WORDS) for _ in range(rng.randint(1, 4))),
            'active': rng.random() < 0.5,
            'note': None if rng.random() < 0.3 else rng.choice(WORDS),
            'tags': [rng.choice(WORDS) for _ in range(rng.randint(0, 5))],
            'point': {'x': rng.randint(-500, 500), 'y': rng.uniform(-1, 1), 'z': [1, 2.5, [True, None]]},
        }
        text = json.dumps(r, ensure_ascii=rng.random() < 0.3)
        total += len(text) + 2
        records.append(r)
    return json.dumps({'records': records, 'count': len(records)}, indent=1, ensure_ascii=False).encode('utf-8')


def log_lines(size, seed):
    rng = random.Random(seed)
    out, total = [], 0
    while total < size:
        line = '%d.%d.%d.%d - %s [13/Dec/2026:%02d:%02d:%02d +0000] "%s %s HTTP/1.%d" %s %d "%s"\n' % (
            rng.randint(1, 254), rng.randint(0, 255), rng.randint(0, 255), rng.randint(1, 254),
            rng.choice(['-', 'ann', 'bob', 'zo\u00eb']), rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
            rng.choice(METHODS), rng.choice(PATHS), rng.randint(0, 1), rng.choice(STATUSES),
            rng.randint(0, 99999), rng.choice(['Mozilla/5.0', 'curl/8.0', 'bot \u00e9']))
        if rng.random() < 0.05:
            line = 'malformed line %d\n' % rng.randint(0, 10 ** 6)
        out.append(line)
        total += len(line.encode('utf-8'))
    return ''.join(out).encode('utf-8')
