#!/usr/bin/env python3
"""Writes a manual page from its template, with the OPTIONS entries made from the program's own --help.

The page then lists every option the program has, in the words the program uses, also the options added
after the page was written. Usage: help_to_man.py PROGRAM TEMPLATE OUTPUT
"""
import os
import re
import subprocess
import sys

MARKER = '.\\" options from --help\n'


def bold_options(text):
    """Option names in bold with real minus signs, everything else as roff text."""
    text = text.replace('\\', '\\e')
    return re.sub(r'(?<![\w-])(--?[A-Za-z?][\w-]*)', lambda m: '\\fB' + m.group(1).replace('-', '\\-') + '\\fR',
                  text)


def entry(names, description):
    # "-h, --help" or "--address <ip>": names in bold, value names in italics.
    names = bold_options(names)
    names = re.sub(r'<([^>]*)>', r'\\fI\1\\fR', names)
    description = bold_options(description.strip())
    if description.startswith(('.', "'")):
        description = '\\&' + description
    return '.TP\n' + names + '\n' + description + '\n'


def main():
    program, template, output = sys.argv[1:4]
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', ASAN_OPTIONS='detect_leaks=0')
    help_text = subprocess.run([program, '--help'], env=env, stdout=subprocess.PIPE, check=True,
                               universal_newlines=True).stdout
    entries = []
    in_options = False
    for line in help_text.splitlines():
        if line.startswith('Options:'):
            in_options = True
            continue
        if not in_options or not line.strip():
            continue
        if not line.startswith(' '):
            break  # the next section ("Arguments:")
        found = re.match(r'^ {1,4}(-\S.*?)(?: {2,}(.*))?$', line)
        if found:
            entries.append([found.group(1), found.group(2) or ''])
        elif entries:
            entries[-1][1] += ' ' + line.strip()
    if not entries:
        sys.exit('help_to_man: no options in the --help of ' + program)
    with open(template, encoding='utf-8') as f:
        page = f.read()
    if MARKER not in page:
        sys.exit('help_to_man: ' + template + ' has no line ' + MARKER.strip())
    page = page.replace(MARKER, ''.join(entry(names, text) for names, text in entries))
    with open(output, 'w', encoding='utf-8') as f:
        f.write(page)


main()
