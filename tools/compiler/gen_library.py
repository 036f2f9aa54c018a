#!/usr/bin/env python3
"""Writes docs/library.md, the reference of the built-in classes, modules
and global functions, from builtins.json (made from the runtime's class
tables by gen_builtins.py) and the one-line descriptions kept beside it in
docs/library-descriptions.txt.

The descriptions file has one entry a line, "KEY = text" ('#' starts a
comment line).  Keys:
  Class                    the class (or module: Encodings, System, Network)
  Class.Member             a method, property or constructor (overloads share one)
  Class.Name (event)       an event
  Class error N            an error code the class reports
  function Name            a global function

Usage: gen_library.py [--check] [--html FILE] [-o FILE]
  -o FILE     the Markdown reference (default: docs/library.md)
  --html FILE also write the reference as one HTML page
  --check     write nothing: exit code 1 when a class, module, member,
              event or function has no description, a key names nothing,
              or docs/library.md differs from what would be written
"""
import argparse
import html
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILTINS = os.path.join(HERE, 'builtins.json')
DESCRIPTIONS = os.path.join(ROOT, 'docs', 'library-descriptions.txt')
DEFAULT_OUT = os.path.join(ROOT, 'docs', 'library.md')

KINDS = (('constructors', 'Constructors'), ('properties', 'Properties'),
         ('methods', 'Methods'), ('events', 'Events'))


class DocError(Exception):
    pass


def read_descriptions(path):
    """KEY -> text, in file order; a repeated key or a line without " = " is an error."""
    out = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            key, sep, text = line.partition(' = ')
            key, text = key.strip(), text.strip()
            if not sep or not key or not text:
                raise DocError('%s:%d: expected "KEY = description"' % (path, number))
            if key in out:
                raise DocError('%s:%d: %s is described twice' % (path, number, key))
            out[key] = text
    return out


# --- the model: what is documented, with its key --------------------------------

def visible(rows):
    # Names with a leading underscore are the runtime's own (fields, hooks).
    return [r for r in rows if not r.get('hidden') and not r['name'].startswith('_')]


def param_text(p):
    text = '%s%s As %s' % ('ByRef ' if p.get('byref') else '', p['name'], p['type'] or 'Variant')
    if p.get('paramarray'):
        text = 'ParamArray ' + text
    if p.get('optional'):
        default = p.get('default')
        if default is None:
            text = '[%s]' % text
        else:
            text += ' = %s' % (json.dumps(default) if isinstance(default, str) else
                               str(default).title() if isinstance(default, bool) else default)
    return text


def signature(name, params, result):
    text = name + '(' + ', '.join(param_text(p) for p in params) + ')'
    if result:
        text += ' As ' + result
    return text


def member_rows(owner, body, kind):
    """(key, signature lines, notes) for each documented member of one kind."""
    rows, seen = [], {}
    for m in visible(body.get(kind, [])):
        if kind == 'properties':
            line = '%s As %s' % (m['name'], m['type'] or m.get('c_result') or 'Variant')
            notes = [] if m['setter'] else ['read-only']
            key = '%s.%s' % (owner, m['name'])
        elif kind == 'events':
            line = signature(m['name'], m['params'], m['result'])
            notes = []
            key = '%s.%s (event)' % (owner, m['name'])
        elif kind == 'constructors':
            line = signature('Constructor', m['params'], None)
            notes = []
            key = '%s.Constructor' % owner
        else:
            line = signature(m['name'], m['params'], m['result'] or m.get('c_result'))
            notes = []
            if m.get('shared'):
                notes.append('shared')
            if m.get('assigner'):
                notes.append('assignable')
            if m.get('extends'):
                notes.append('extends ' + (m['params'][0]['type'] if m['params'] else '?'))
            key = '%s.%s' % (owner, m['name'])
        # Overloads share one description: one entry with several signatures.
        if key in seen:
            entry = rows[seen[key]]
            if line not in entry[1]:
                entry[1].append(line)
            continue
        seen[key] = len(rows)
        rows.append((key, [line], notes))
    return rows


def function_rows(functions):
    rows = []
    for name in sorted(functions, key=str.lower):
        lines = []
        for form in functions[name]:
            line = signature(name, form['params'], form.get('result'))
            if form.get('extends'):
                line += '  (also as a method of %s)' % form['params'][0]['type']
            if line not in lines:
                lines.append(line)
        rows.append(('function ' + name, lines, []))
    return rows


def error_rows(owner, descriptions):
    prefix = owner + ' error '
    codes = [k for k in descriptions if k.startswith(prefix)]
    return [(k, [k[len(prefix):]], []) for k in sorted(codes, key=lambda k: int(k[len(prefix):]))]


def model(builtins, descriptions):
    """The sections of the reference: (title, anchor, key, header notes, [(group, rows)])."""
    sections = []
    classes = {n: c for n, c in builtins['classes'].items() if not c['hidden']}
    for name in sorted(classes, key=str.lower):
        c = classes[name]
        head = []
        if c['super']:
            head.append('Inherits %s' % c['super'])
        if c['interfaces']:
            head.append('Implements ' + ', '.join(c['interfaces']))
        if c['interface']:
            head.append('An interface')
        groups = [(title, member_rows(name, c, kind)) for kind, title in KINDS]
        groups.append(('Error codes', error_rows(name, descriptions)))
        sections.append(('class', name, head, [g for g in groups if g[1]]))
    for name in sorted(builtins['modules'], key=str.lower):
        m = builtins['modules'][name]
        groups = [(title, member_rows(name, m, kind)) for kind, title in KINDS]
        groups.append(('Error codes', error_rows(name, descriptions)))
        sections.append(('module', name, ['A module: its members are called as %s.Member' % name],
                         [g for g in groups if g[1]]))
    return sections, function_rows(builtins['functions'])


def check(sections, functions, descriptions):
    """The problems: undescribed keys, and keys that name nothing."""
    wanted = []
    for _, name, _, groups in sections:
        wanted.append(name)
        for _, rows in groups:
            wanted.extend(r[0] for r in rows)
    wanted.extend(r[0] for r in functions)
    problems = ['%s has no description' % k for k in wanted if k not in descriptions]
    known = set(wanted)
    problems += ['%s is described but names nothing in builtins.json' % k
                 for k in descriptions if k not in known]
    return problems


# --- Markdown -------------------------------------------------------------------

def anchor(name):
    return re.sub(r'[^a-z0-9]+', '-', name.lower()).strip('-')


def markdown(sections, functions, descriptions):
    out = ['# The class library', '',
           'Generated from the runtime\'s class tables (`tools/compiler/builtins.json`) and the '
           'one-line descriptions kept beside them (`gen_library.py` and `library-descriptions.txt` '
           'in the source tree); do not edit.', '',
           'Every built-in class, module and global function a program in the language can use '
           '(`docs/language.md` describes the language). Parameters in brackets are optional; '
           'a member marked *assignable* also takes a value (`x.Name(args) = value`). '
           'A class also has the members of the classes it inherits. Plugins add classes of their own '
           '(`vexac --declarations`).', '']
    for kind in ('class', 'module'):
        names = [s[1] for s in sections if s[0] == kind]
        out.append('%s: %s' % ('**Classes**' if kind == 'class' else '**Modules**',
                               ', '.join('[%s](#%s)' % (n, anchor(n)) for n in names)))
        out.append('')
    out.append('**[Global functions](#global-functions)**')
    out.append('')
    for kind, name, head, groups in sections:
        out.append('## %s' % name)
        out.append('')
        out.append(descriptions.get(name, ''))
        if head:
            out.append('')
            out.append('*' + '. '.join(head) + '.*')
        for title, rows in groups:
            out.append('')
            out.append('### %s' % title)
            out.append('')
            for key, lines, notes in rows:
                sig = '<br>'.join('`%s`' % l for l in lines) if title != 'Error codes' else '**%s**' % lines[0]
                note = ' *(%s)*' % ', '.join(notes) if notes else ''
                out.append('- %s%s — %s' % (sig, note, descriptions.get(key, '')))
        out.append('')
    out.append('## Global functions')
    out.append('')
    for key, lines, _ in functions:
        out.append('- %s — %s' % ('<br>'.join('`%s`' % l for l in lines), descriptions.get(key, '')))
    out.append('')
    return '\n'.join(out)


# --- HTML -----------------------------------------------------------------------

CODE = re.compile(r'`([^`]+)`')


def inline(text):
    """Backquoted code in a description becomes <code>."""
    parts = CODE.split(text)
    return ''.join(html.escape(p) if i % 2 == 0 else '<code>%s</code>' % html.escape(p)
                   for i, p in enumerate(parts))


def html_page(sections, functions, descriptions, title):
    e = html.escape
    out = ['<!DOCTYPE html>', '<html lang="en"><head><meta charset="utf-8">',
           '<title>%s</title>' % e(title),
           '<style>body{font-family:sans-serif;max-width:60em;margin:auto;padding:1em;line-height:1.4}'
           'nav a{margin-right:.6em}code{background:#f3f3f3;padding:0 .2em}'
           'dt{margin-top:.5em}dd{margin-left:1.5em}h2{border-top:1px solid #ccc;padding-top:.5em}'
           '.note{color:#666;font-style:italic}</style></head><body>',
           '<h1>%s</h1>' % e(title),
           '<p>Every built-in class, module and global function a program in the language can use. '
           'Parameters in brackets are optional; a member marked <em>assignable</em> also takes a value. '
           'A class also has the members of the classes it inherits.</p>']
    for kind in ('class', 'module'):
        out.append('<nav><strong>%s:</strong> ' % ('Classes' if kind == 'class' else 'Modules') +
                   ' '.join('<a href="#%s">%s</a>' % (anchor(s[1]), e(s[1])) for s in sections if s[0] == kind)
                   + '</nav>')
    out.append('<nav><a href="#global-functions">Global functions</a></nav>')
    for kind, name, head, groups in sections:
        out.append('<h2 id="%s">%s</h2>' % (anchor(name), e(name)))
        out.append('<p>%s</p>' % inline(descriptions.get(name, '')))
        if head:
            out.append('<p class="note">%s</p>' % ' '.join(
                re.sub(r'(Inherits|Implements) (.+)', lambda m: '%s %s.' % (m.group(1), ', '.join(
                    '<a href="#%s">%s</a>' % (anchor(n.strip()), e(n.strip())) for n in m.group(2).split(','))), h)
                if h.startswith(('Inherits', 'Implements')) else e(h) + '.' for h in head))
        for group, rows in groups:
            out.append('<h3>%s</h3><dl>' % e(group))
            for key, lines, notes in rows:
                sig = '<br>'.join('<code>%s</code>' % e(l) for l in lines)
                note = ' <span class="note">(%s)</span>' % e(', '.join(notes)) if notes else ''
                out.append('<dt>%s%s</dt><dd>%s</dd>' % (sig, note, inline(descriptions.get(key, ''))))
            out.append('</dl>')
    out.append('<h2 id="global-functions">Global functions</h2><dl>')
    for key, lines, _ in functions:
        out.append('<dt>%s</dt><dd>%s</dd>' % ('<br>'.join('<code>%s</code>' % e(l) for l in lines),
                                              inline(descriptions.get(key, ''))))
    out.append('</dl></body></html>')
    return '\n'.join(out) + '\n'


def build(builtins_path=BUILTINS, descriptions_path=DESCRIPTIONS):
    with open(builtins_path, encoding='utf-8') as f:
        builtins = json.load(f)
    descriptions = read_descriptions(descriptions_path)
    sections, functions = model(builtins, descriptions)
    return sections, functions, descriptions


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('-o', '--output', default=DEFAULT_OUT)
    ap.add_argument('--html')
    ap.add_argument('--title', default='The Vexa class library')
    ap.add_argument('--check', action='store_true')
    args = ap.parse_args(argv)
    try:
        sections, functions, descriptions = build()
    except (DocError, OSError, ValueError) as e:
        print('gen_library.py: %s' % e, file=sys.stderr)
        return 1
    problems = check(sections, functions, descriptions)
    text = markdown(sections, functions, descriptions)
    if args.check:
        try:
            with open(args.output, encoding='utf-8') as f:
                if f.read() != text:
                    problems.append('%s is out of step with builtins.json and the descriptions: '
                                    'run tools/compiler/gen_library.py' % args.output)
        except OSError as e:
            problems.append('cannot read %s: %s' % (args.output, e.strerror))
        for p in problems:
            print('gen_library.py: ' + p, file=sys.stderr)
        return 1 if problems else 0
    if problems:
        for p in problems:
            print('gen_library.py: ' + p, file=sys.stderr)
        return 1
    with open(args.output, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    if args.html:
        with open(args.html, 'w', encoding='utf-8', newline='\n') as f:
            f.write(html_page(sections, functions, descriptions, args.title))
    return 0


if __name__ == '__main__':
    sys.exit(main())
