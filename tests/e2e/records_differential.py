#!/usr/bin/env python3
"""The record-changing differential: random sequences of InsertRecord,
Edit + field setters + Update and DeleteRecord made through the runtime (the
database_records image, the SQLite engine plugin, under Wine), and the same
changes made through Python's sqlite3 on a database of its own.  After each
sequence both files are read with Python's sqlite3 and every row compared:
rowid, storage class and value (typeof, quote), so a value written with the
wrong type, a change that reached no row or several rows, or a row changed
that was not meant shows.  Tables with declared types and without.

A record set's row is found again by its values: among identical rows the
runtime changes the first by rowid, and so does the oracle here.
"""
import argparse
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_report  # noqa: E402
import run_case  # noqa: E402

COLUMNS = ['id', 'name', 'score', 'flag', 'data']
TABLES = {
    'typed': 'CREATE TABLE typed(id INTEGER, name TEXT, score REAL, flag BOOLEAN, data BLOB)',
    'plain': 'CREATE TABLE plain(id, name, score, flag, data)',
}

INTEGERS = [0, 1, -1, 7, 2147483647, -2147483648]
INT64S = [2 ** 53 - 1, 2 ** 53, 2 ** 53 + 1, 2 ** 63 - 1, -2 ** 63, -(2 ** 53 + 1), 4294967296]
DOUBLES = [2.5, -0.125, 0.1, 0.30000000000000004, 2.0, 1e300, -1e-300, 9007199254740992.0, 123456.789]
TEXTS = ['', 'a', "O'Hare", 'caf\u00e9', '\u65e5\u672c', 'tab\there', 'line\nbreak', '5', '2.5', 'NULL', 'x' * 300]
BLOBS = [b'', b'\x00', b'\x00\xffA\'', bytes(range(256))]


def value(rng, blobs, doubles=True):
    """A (type letter, python value) the runtime and the oracle both write.
    No doubles for a TEXT column: SQLite writes a REAL as text with 15
    digits up to 3.4x (the host's Python) and with up to 17 since (the
    plugin's), and that is SQLite's affair."""
    kinds = ('iIdbsnx' if blobs else 'iIdbsn') if doubles else ('iIbsnx' if blobs else 'iIbsn')
    k = rng.choice(kinds)
    if k == 'i':
        return k, rng.choice(INTEGERS + [rng.randint(-1000, 1000)])
    if k == 'I':
        return k, rng.choice(INT64S)
    if k == 'd':
        return k, rng.choice(DOUBLES + [rng.uniform(-1e6, 1e6)])
    if k == 'b':
        return k, rng.choice([True, False])
    if k == 's':
        return k, rng.choice(TEXTS)
    if k == 'x':
        return k, rng.choice(BLOBS)
    return k, None


def text_column(table, name):
    return table == 'typed' and name == 'name'


def encode(kind, v):
    if kind == 'n':
        return 'n', '-'
    if kind == 'b':
        return 'b', '1' if v else '0'
    if kind == 'd':
        return 'd', repr(v)
    if kind in 'iI':
        return kind, str(v)
    if kind == 's':
        return 's', v.encode('utf-8').hex()
    return 'x', v.hex()


def bound(kind, v):
    """The value as sqlite3 binds it: what the runtime's literal stores."""
    if kind == 'b':
        return 1 if v else 0
    return v


def rows_of(con, table):
    cols = ', '.join('typeof(%s), quote(%s)' % (c, c) for c in COLUMNS)
    return con.execute('SELECT rowid, %s FROM %s ORDER BY rowid' % (cols, table)).fetchall()


class Oracle:
    def __init__(self, path):
        self.con = sqlite3.connect(path, isolation_level=None)
        for sql in TABLES.values():
            self.con.execute(sql)

    def nth_rowid(self, table, n):
        """The rowid a record set on row n changes: the first row, by rowid,
        identical to row n."""
        row = self.con.execute('SELECT %s FROM %s ORDER BY rowid LIMIT 1 OFFSET ?' % (', '.join(COLUMNS), table),
                               (n - 1,)).fetchone()
        if row is None:
            return None
        where = ' AND '.join('%s IS ?' % c for c in COLUMNS)
        return self.con.execute('SELECT rowid FROM %s WHERE %s ORDER BY rowid LIMIT 1' % (table, where),
                                row).fetchone()[0]

    def insert(self, table, pairs):
        names = ', '.join(name for name, _, _ in pairs)
        marks = ', '.join('?' for _ in pairs)
        self.con.execute('INSERT INTO %s (%s) VALUES (%s)' % (table, names, marks),
                         [bound(k, v) for _, k, v in pairs])

    def update(self, table, n, pairs):
        rowid = self.nth_rowid(table, n)
        sets = ', '.join('%s = ?' % name for name, _, _ in pairs)
        self.con.execute('UPDATE %s SET %s WHERE rowid = ?' % (table, sets), [bound(k, v) for _, k, v in pairs] + [rowid])

    def delete(self, table, n):
        self.con.execute('DELETE FROM %s WHERE rowid = ?' % table, (self.nth_rowid(table, n),))

    def count(self, table):
        return self.con.execute('SELECT count(*) FROM %s' % table).fetchone()[0]


def make_plan(rng, sequences, changes, folder):
    """The plan the image follows, and the oracle databases made alongside."""
    lines, oracles = [], []
    for s in range(sequences):
        runtime_file = 'runtime%d.sqlite' % s
        oracle = Oracle(os.path.join(folder, 'oracle%d.sqlite' % s))
        oracles.append((runtime_file, oracle))
        lines.append('open\t' + runtime_file)
        for sql in TABLES.values():
            lines.append('exec\t' + sql.encode('utf-8').hex())
        for _ in range(changes):
            table = rng.choice(list(TABLES))
            n = oracle.count(table)
            what = rng.random()
            if n == 0 or what < 0.4:
                # Sometimes a copy of a row that is there: identical rows.
                if n and rng.random() < 0.3:
                    pairs = None
                    row = oracle.con.execute('SELECT %s FROM %s ORDER BY rowid LIMIT 1 OFFSET ?'
                                             % (', '.join(COLUMNS), table), (rng.randrange(n),)).fetchone()
                    pairs = []
                    for name, v in zip(COLUMNS, row):
                        kind = 'n' if v is None else 'I' if isinstance(v, int) else 'd' if isinstance(v, float) \
                            else 's' if isinstance(v, str) else 'x'
                        pairs.append((name, kind, v))
                else:
                    names = rng.sample(COLUMNS, rng.randint(1, len(COLUMNS)))
                    pairs = [(name,) + value(rng, True, not text_column(table, name)) for name in names]
                oracle.insert(table, pairs)
                lines.append('\t'.join(['insert', table] + [f for name, k, v in pairs for f in (name,) + encode(k, v)]))
            elif what < 0.75:
                row = rng.randint(1, n)
                names = rng.sample(COLUMNS, rng.randint(1, 3))
                pairs = [(name,) + value(rng, False, not text_column(table, name)) for name in names]
                oracle.update(table, row, pairs)
                lines.append('\t'.join(['update', table, str(row)] +
                                       [f for name, k, v in pairs for f in (name,) + encode(k, v)]))
            else:
                row = rng.randint(1, n)
                oracle.delete(table, row)
                lines.append('\t'.join(['delete', table, str(row)]))
    with open(os.path.join(folder, 'plan.txt'), 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')
    return oracles


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--wine', required=True)
    ap.add_argument('--runtime', required=True)
    ap.add_argument('--image', required=True)
    ap.add_argument('--seed', type=int, default=int(os.environ.get('VEXA_DIFFERENTIAL_SEED', '20261213')))
    ap.add_argument('--sequences', type=int, default=24)
    ap.add_argument('--changes', type=int, default=30)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    folder = tempfile.mkdtemp(prefix='vexa_records_')
    try:
        exe = os.path.join(folder, 'records.exe')
        run_case.pack_appended(a.runtime, open(a.image, 'rb').read(), exe)
        oracles = make_plan(rng, a.sequences, a.changes, folder)
        result = subprocess.run([a.wine, exe], cwd=folder, capture_output=True, timeout=600,
                                env=live_report.environment())
        out = result.stdout.decode('utf-8', 'replace').replace('\r\n', '\n').splitlines()
        plan = open(os.path.join(folder, 'plan.txt'), encoding='utf-8').read().splitlines()
        failures = 0
        if len(out) != len(plan):
            print('the image answered %d of %d changes; stderr:\n%s' % (len(out), len(plan),
                                                                       result.stderr.decode('utf-8', 'replace')))
            failures += 1
        for line, answer in zip(plan, out):
            if answer != 'ok':
                failures += 1
                if failures <= 10:
                    print('%s\n  -> %s' % (line[:200], answer))
        for s, (runtime_file, oracle) in enumerate(oracles):
            con = sqlite3.connect(os.path.join(folder, runtime_file))
            for table in TABLES:
                got, want = rows_of(con, table), rows_of(oracle.con, table)
                if got != want:
                    failures += 1
                    print('seed %d, sequence %d, table %s differs:' % (a.seed, s, table))
                    for g, w in zip(got + [None] * len(want), want + [None] * len(got)):
                        if g != w:
                            print('  runtime %s\n  sqlite3 %s' % (g, w))
                            break
            con.close()
            oracle.con.close()
        print('%d sequences of %d changes, seed %d: %d failures' % (a.sequences, a.changes, a.seed, failures))
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
