#!/usr/bin/env python3
"""Lists the outside programs that the test sources start, one "program<TAB>where" a line.

A program counts when its name is an executable that an installed Debian package ships outside
the base system (priority "required" packages are on every Debian machine, so they need no
install step). It is found
  - in shell sources, at every command position (after a separator, a keyword, `exec`,
    `timeout N` or `command -v`), outside comments and single-quoted text;
  - in every other source (TypeScript, C++, Python), as a string literal whose first word is
    such a program, or any absolute path into a bin folder.
The scan reads the package database directly, so it takes a second, and it only knows programs
of packages installed here: a test that starts a program whose package is missing fails on its
own.

Usage: test-tools-scan.py ROOT
"""
import glob
import os
import re
import subprocess
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else '.'

# Where the suites live. Fixtures are data, not code that runs programs.
SHELL_SOURCES = ['scripts/test', 'scripts/test-*', 'scripts/lib/*.sh', 'scripts/tests/*.sh',
                 'desktop/shell/tests/*.sh']
OTHER_SOURCES = ['web/**/*.test.ts', 'web/**/*.test.tsx', 'web/e2e/**/*.ts', 'web/e2e/**/*.mjs',
                 'web/*/testing/**/*.ts', 'web/playwright.config.ts', 'cli/tests/**/*.ts',
                 'cli/tests/**/*.mjs', 'cli/tests/**/*.cpp', 'server/tests/**/*.cpp',
                 'server/tests/**/*.h', 'desktop/shell/tests/**/*.cpp', 'desktop/shell/tests/**/*.py',
                 'desktop/shell/tests/**/*.mjs']

BIN_DIR = re.compile(r'^/(?:usr/)?(?:s?bin|lib/postgresql/\d+/bin)/([^/]+)$')


def base_packages():
    out = subprocess.run(['dpkg-query', '-W', '-f', '${Package} ${Priority} ${Essential}\n'],
                         capture_output=True, text=True, check=True).stdout
    base = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and (parts[1] == 'required' or parts[-1] == 'yes'):
            base.add(parts[0])
    return base


def outside_programs():
    """Executable name -> package, for installed packages outside the base system."""
    base = base_packages()
    in_base = set()
    programs = {}
    for listing in glob.glob('/var/lib/dpkg/info/*.list'):
        package = os.path.basename(listing)[:-len('.list')].split(':')[0]
        with open(listing, encoding='utf-8', errors='replace') as f:
            for path in f:
                m = BIN_DIR.match(path.strip())
                if not m:
                    continue
                if package in base:
                    in_base.add(m.group(1))
                else:
                    programs.setdefault(m.group(1), package)
    # Names that update-alternatives links to a package's program (imagemagick's import).
    owner = {}
    for listing in glob.glob('/var/lib/dpkg/info/*.list'):
        package = os.path.basename(listing)[:-len('.list')].split(':')[0]
        with open(listing, encoding='utf-8', errors='replace') as f:
            for path in f:
                owner.setdefault(path.strip(), package)
    for folder in ('/usr/bin', '/usr/sbin', '/bin', '/sbin'):
        for entry in os.scandir(folder) if os.path.isdir(folder) else []:
            if entry.is_symlink() and entry.name not in programs and entry.name not in in_base:
                package = owner.get(os.path.realpath(entry.path))
                if package and package not in base:
                    programs[entry.name] = package
    # A name the base system also ships (a diversion or an alternative) is always there.
    return {name: pkg for name, pkg in programs.items() if name not in in_base}


def expand(patterns):
    seen = []
    for pattern in patterns:
        for path in sorted(glob.glob(os.path.join(ROOT, pattern), recursive=True)):
            rel = os.path.relpath(path, ROOT)
            if 'node_modules' in rel.split(os.sep) or '/fixtures/' in f'/{rel}' or not os.path.isfile(path):
                continue
            if rel not in seen:
                seen.append(rel)
    return seen


def shell_code(text):
    """The text with comments dropped and quoted text blanked (kept: command substitutions)."""
    out = []
    i, n = 0, len(text)
    depth_dq = []  # a stack: True while inside double quotes at that level of $( )
    while i < n:
        c = text[i]
        in_dq = bool(depth_dq) and depth_dq[-1]
        if in_dq:
            if c == '\\':
                i += 2
                continue
            if c == '"':
                depth_dq[-1] = False
                i += 1
                continue
            if text.startswith('$(', i):
                depth_dq.append(False)
                out.append(' ( ')
                i += 2
                continue
            # quoted text stays one word: "$PG_BIN/initdb" still names a program
            out.append('\n' if c == '\n' else '_' if c in ' \t' else c)
            i += 1
            continue
        if c == '\\':
            out.append(' ')
            i += 2
            continue
        if c == '#' and (i == 0 or text[i - 1] in ' \t\n;|&('):
            while i < n and text[i] != '\n':
                i += 1
            continue
        if c == "'":
            j = text.find("'", i + 1)
            j = n if j < 0 else j
            out.append('Q' + '\n' * text.count('\n', i, j))
            i = j + 1
            continue
        if c == '"':
            if depth_dq:
                depth_dq[-1] = True
            else:
                depth_dq.append(True)
            i += 1
            continue
        if text.startswith('$(', i):
            depth_dq.append(False)
            out.append(' ( ')
            i += 2
            continue
        if c == ')' and len(depth_dq) > 1 and not depth_dq[-1]:
            depth_dq.pop()
            out.append(' ) ')
            i += 1
            continue
        out.append(c)
        i += 1
    return ''.join(out)


PREFIX_WORDS = {'if', 'then', 'else', 'elif', 'do', 'while', 'until', '!', 'time', 'exec', 'command',
                'nohup', 'setsid', 'sudo', '{', '}', 'eval'}
# Builtins run no program even where a package ships one of the same name (procps' kill).
BASH_BUILTINS = {'kill', 'time', 'echo', 'printf', 'test', '[', 'read', 'wait', 'type', 'true',
                 'false', 'pwd', 'cd', 'set', 'trap', 'source', '.', 'local', 'return', 'exit'}
PROGRAM_PATH = re.compile(r'(?:\$\{?\w+\}?|/[\w/.+-]*)/([\w.+-]+)')
SEPARATORS = re.compile(r'\|\||&&|[;|&()\n`]')


def shell_commands(text, functions):
    code = shell_code(text)
    for lineno, line in enumerate(code.split('\n'), 1):
        for segment in SEPARATORS.split(line):
            words = segment.split()
            while words:
                w = words[0]
                if w in PREFIX_WORDS or re.match(r'^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=', w) or w.startswith('-'):
                    words = words[1:]
                elif w == 'timeout' and len(words) > 1:
                    words = words[2:]
                else:
                    break
            if words and words[0] not in BASH_BUILTINS:
                yield lineno, os.path.basename(words[0])
            # a program named by its path and handed to a wrapper function
            # (`_pg_as_owner "$PG_BIN/initdb"`), or asked for with `[ -x …/initdb ]`
            words = segment.split()
            for k, w in enumerate(words[1:], 1):
                m = PROGRAM_PATH.fullmatch(w)
                if m and (words[k - 1] == '-x' or words[k - 1] in functions):
                    yield lineno, m.group(1)


LITERAL = re.compile(r"'([^'\n]*)'|\"((?:[^\"\\\n]|\\.)*)\"|`([^`]*)`")
# The calls that start a program with its name as the first argument: Node's child_process,
# the command-line suite's tool() helper, C's system/popen/exec*, Python's subprocess (a list).
SPAWNERS = re.compile(r'\b(?:execFileSync|execFile|spawnSync|spawn|execSync|exec|tool|system|popen|'
                      r'execlp|execvp|run|Popen|call|check_call|check_output)\(\s*\[?\s*$')


def other_commands(text):
    for m in LITERAL.finditer(text):
        body = next(g for g in m.groups() if g is not None)
        lineno = text.count('\n', 0, m.start()) + 1
        before = text[max(0, m.start() - 80):m.start()]
        first = body.split(' ', 1)[0]
        # a program named as the first argument, or a command line given to a shell
        # (`std::string cmd = "openssl req …"`)
        if first and (SPAWNERS.search(before) or (' ' in body and re.search(r'=\s*$', before))):
            yield lineno, os.path.basename(first)
        for path in re.findall(r'(?<![\w.-])/(?:usr/)?(?:s?bin|lib/postgresql/\d+/bin)/[\w.+-]+', body):
            yield lineno, os.path.basename(path)


def main():
    programs = outside_programs()
    found = {}
    shell_files = expand(SHELL_SOURCES)
    functions = set()
    for rel in shell_files:
        with open(os.path.join(ROOT, rel), encoding='utf-8', errors='replace') as f:
            functions.update(re.findall(r'^\s*([A-Za-z_][\w-]*)\s*\(\)', f.read(), re.M))
    for rel, scan in [(f, lambda t: shell_commands(t, functions)) for f in shell_files] + \
                     [(f, other_commands) for f in expand(OTHER_SOURCES)]:
        with open(os.path.join(ROOT, rel), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for lineno, name in scan(text):
            if name in programs:
                found.setdefault(name, f'{rel}:{lineno}')
    for name in sorted(found):
        print(f'{name}\t{programs[name]}\t{found[name]}')


if __name__ == '__main__':
    main()
