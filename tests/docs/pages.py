#!/usr/bin/env python3
"""The player's pages: README.md, the manual page (packaging/guess.6.in) and the Windows
ZIP's README.txt (packaging/windows/README.txt.in).

  pages.py agree README.md guess.6.in README.txt.in
      The three pages give the same keys, each with the same effect (README.md's table for
      both platforms, the manual for POSIX, README.txt for Windows), and state the same
      rules: the menu and the answers, the numbers, the line's length, each way out with its
      status; README.md says each once. README.md's sample session is the manual's example,
      and its command for the Windows ZIP is docs/windows.md's, which CI runs. Beside them,
      CONTRIBUTING.md and docs/testing.md name the packages scripts/install-test-deps
      installs, and CONTRIBUTING.md's map of the tree has a row for each folder there is.
  pages.py posix-examples GAME README.md guess.6.in
      Runs every example that plays a game, as written, in a scratch folder where both
      ./build/play/guess and guess on the PATH are GAME: each must end with status 0 after
      the game's final message. The ctest -R patterns of CONTRIBUTING.md must select tests
      of GAME's build: one, for a command that runs one test (the windows preset's, in
      windows-examples).
  pages.py windows-examples WINE_RUN PREFIX GUESS_EXE README.txt.in
      The same for README.txt's examples, each line run by cmd under wine in a folder
      holding guess.exe.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

FINISHED = "You Guessed My Number In"


def fail(problems):
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


# --- Reading the pages ----------------------------------------------------------------------


def troff_text(line):
    """A line of the manual's source as it reads: macros' arguments joined, escapes undone."""
    if line.startswith(('.B ', '.I ', '.BR ', '.RB ', '.IR ', '.RI ', '.BI ', '.IB ')):
        macro, _, rest = line.partition(' ')
        lexer = shlex.shlex(rest, posix=True)
        lexer.whitespace_split, lexer.escape, lexer.commenters = True, '', ''
        sep = ' ' if macro in ('.B', '.I') else ''
        line = sep.join(lexer)
    elif line.startswith(('.', "'")):
        return None
    line = re.sub(r'\\\*\[[^]]*\]', '', line)
    # In one pass: the backslash that \e gives starts no escape.
    plain = {'-': '-', 'e': '\\', '&': '', '%': '', ' ': ' ', '(lq': '"', '(rq': '"', 'c': ''}
    return re.sub(r'\\(\(lq|\(rq|[-e&% c])', lambda m: plain[m.group(1)], line)


def man_sections(source):
    """The manual's sections by name, each as its source lines."""
    sections, name = {}, None
    for line in source.splitlines():
        if line.startswith('.SH '):
            name = line[4:].strip().strip('"')
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def man_plain(lines):
    return ' '.join(t for t in (troff_text(l) for l in lines) if t is not None)


def md_sections(text):
    sections, name = {}, None
    for line in text.splitlines():
        if line.startswith('## '):
            name = line[3:].strip()
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def txt_sections(text):
    """README.txt's sections: a title underlined with dashes."""
    lines = text.splitlines()
    sections, name = {}, None
    for i, line in enumerate(lines):
        if i + 1 < len(lines) and re.fullmatch(r'-{3,}', lines[i + 1]) and line.strip():
            name = line.strip()
            sections[name] = []
        elif name and not re.fullmatch(r'-{3,}', line):
            sections[name].append(line)
    return sections


def md_plain(lines):
    return ' '.join(lines).replace('`', '')


# --- Keys ------------------------------------------------------------------------------------

# What a key does, from the words each page says it with. The first that matches counts.
EFFECTS = [
    ('types a line feed', r'\btypes? a line feed'),
    ('types NUL', r'\bNUL\b'),
    ('types the code', r'character with that code'),
    ('ends the line', r'\bend the line'),
    ('removes the last character', r'remove the last character'),
    ('erases the line', r'erase the whole line'),
    ('types /', r'\btypes? /'),
    ('moves', r'\bmove'),
    ('is ignored', r'\bignored\b'),
    ('ends the game', r'\bend the game at once'),
]

# One name for each key whatever page names it.
KEY_NAMES = {
    'f-keys': 'function keys', 'the function keys': 'function keys', 'f1-f24': 'function keys',
    'alt with a key': 'Alt+key', 'alt+key': 'Alt+key', 'alt + keypad digits': 'Alt+keypad digits',
}


def effect_of(words):
    for effect, pattern in EFFECTS:
        if re.search(pattern, words, re.IGNORECASE):
            return effect
    return 'unknown: ' + words


def key_name(name):
    name = ' '.join(name.split())
    return KEY_NAMES.get(name.lower(), name)


def add_keys(table, keys, effect, where, problems):
    for key in keys:
        key = key_name(key)
        if not key:
            continue
        if key in table and table[key] != effect:
            problems.append(f'{where}: {key} is given twice, as "{table[key]}" and "{effect}"')
        table[key] = effect


def readme_keys(sections, problems):
    """README.md's key table, for POSIX and for Windows: "KEYS; KEYS in a terminal | effect"."""
    posix, windows = {}, {}
    rows = [l for l in sections.get('Keys while typing a line', []) if l.startswith('|')]
    for row in rows[2:]:
        cells = [c.strip() for c in row.strip('|').split('|')]
        if len(cells) < 2:
            continue
        keys_cell = cells[0].replace('`', '').replace('\\|', '|')
        effect = effect_of(cells[1])
        for group in keys_cell.split(';'):
            group = group.strip()
            platforms = [posix, windows]
            for suffix, only in ((' in a terminal', posix), (' on Windows', windows)):
                if group.endswith(suffix):
                    group, platforms = group[:-len(suffix)], [only]
            for table in platforms:
                add_keys(table, group.split(','), effect, 'README.md', problems)
    if not rows:
        problems.append('README.md: no table under "Keys while typing a line"')
    return posix, windows


def man_keys(sections, problems):
    """The manual's KEYS: each .TP's tag names keys, its paragraph says what they do."""
    keys = {}
    lines = sections.get('KEYS', [])
    i = 0
    while i < len(lines):
        if lines[i] != '.TP':
            i += 1
            continue
        tag = troff_text(lines[i + 1]) or ''
        body = []
        i += 2
        while i < len(lines) and not lines[i].startswith(('.TP', '.PP', '.SH')):
            text = troff_text(lines[i])
            if text is not None:
                body.append(text)
            i += 1
        add_keys(keys, tag.split(','), effect_of(' '.join(body)), 'guess.6', problems)
    if not keys:
        problems.append('guess.6: no keys under KEYS')
    return keys


def txt_keys(sections, problems):
    """README.txt's key list: "  KEYS   effect" lines, the effect going on indented further."""
    keys = {}
    entries = []
    for line in sections.get('Keys while typing a line', []):
        if re.match(r'  \S', line):
            parts = re.split(r'\s{2,}', line.strip(), maxsplit=1)
            entries.append([parts[0], parts[1] if len(parts) > 1 else ''])
        elif re.match(r'\s{3,}\S', line) and entries:
            entries[-1][1] += ' ' + line.strip()
    for name, effect in entries:
        add_keys(keys, name.split(','), effect_of(effect), 'README.txt', problems)
    if not keys:
        problems.append('README.txt: no keys under "Keys while typing a line"')
    return keys


def compare_keys(expected, found, page, problems):
    for key in sorted(set(expected) | set(found)):
        if key not in found:
            problems.append(f'{page} leaves out {key}, which README.md says {expected[key]}')
        elif key not in expected:
            problems.append(f'{page} has {key} ({found[key]}), which README.md leaves out')
        elif expected[key] != found[key]:
            problems.append(f'{key}: README.md says it {expected[key]}, {page} that it {found[key]}')


# --- Rules -----------------------------------------------------------------------------------

POSIX, WINDOWS = ('README.md', 'guess.6'), ('README.md', 'README.txt')
EVERY = POSIX + ('README.txt',)


def either_order(a, b, gap):
    """a and b, in either order, at most gap characters apart."""
    return rf'(?:{a}).{{0,{gap}}}(?:{b})|(?:{b}).{{0,{gap}}}(?:{a})'


# Each rule: what it is, the pages that state it, the pattern each must state it with, on the
# page's text read as one line, and whether README.md says it once only (a rule repeated
# there is one the next change may leave stale).
RULES = [
    ('the menu: A for 1 to 10, B for 1 to 100, C for 1 to 1000', EVERY,
     r'A\W{1,3}(for a secret from )?1(-| to )10\b.{0,40}?B\W{1,3}(for )?1(-| to )100\b'
     r'.{0,40}?C\W{1,3}(for )?1(-| to )1000\b', False),
    ('any other answer at the menu shows it again with no message', EVERY,
     r'(menu|it) again,? with no message', True),
    ('only the first character of a menu or replay answer counts: abc starts 1 to 10', EVERY,
     r'first character.{0,40}counts.{0,20}abc\W{0,3} starts (the game from )?1(-| to )10\b', True),
    ('at the replay question yes plays again and nope ends the game', EVERY,
     r'\byes\W{0,3} plays again.{0,40}\bnope\W{0,3} ends the game', True),
    ('a guess outside the range counts', EVERY,
     either_order(r'\bcounts?\b', r'outside the range', 60), True),
    ('leading blanks are spaces or tabs', EVERY, r'blanks?\W.{0,30}space or (a )?tab', False),
    ('hexadecimal prefixes $, x, X, 0x, 0X', EVERY,
     r'\$, x, X, 0x,? (or )?0X for hexadecimal', False),
    ('octal prefix &', EVERY, r'& for octal', False),
    ('binary prefix %', EVERY, r'% for binary', False),
    ('nothing may follow the digits', EVERY, r'Nothing may follow the digits', False),
    ('decimal range', EVERY, r'-2147483648\s*(\.\.|to)\s*2147483647', False),
    ('other bases: 32-bit patterns in two\'s complement', EVERY,
     r'32-bit pattern.{0,80}two\'s complement', False),
    ('a NUL ends the number, the rest of the line is ignored', EVERY,
     r'NUL.{0,60}ends the\s+number: (what|whatever) follows it on the line is ignored', False),
    ('a line holds at most 254 characters', EVERY, r'at most 254 characters', False),
    # The ways out, each with its status.
    ('exit status 0 after N or n at the replay question', EVERY,
     either_order(r'\b0\b', r'\b(N|n)\b.{0,12}replay question', 30), True),
    ('Ctrl+C: killed by SIGINT, 130 in a shell', POSIX,
     r'Ctrl\+C\b.{0,80}SIGINT.{0,40}\b130 in a shell', True),
    ('Ctrl+\\: killed by SIGQUIT, 131 in a shell, and a core file', POSIX,
     r'Ctrl\+\\.{0,80}SIGQUIT.{0,40}\b131 in a shell.{0,80}core file', True),
    ('a closed terminal, the game started from a shell in it: the report and 217', POSIX,
     r'terminal closed, the game started from a shell in it\W.{0,20}the report and 217', True),
    ('a closed terminal, the game leading its session: killed by SIGHUP', POSIX,
     r'terminal closed, the game leading its session \((as in )?xterm -e guess\)\W{1,4}'
     r'kill(ed|s it) by SIGHUP', True),
    ('the end of input before the game has ended: the report and 217', EVERY,
     r'end of (the )?input.{0,60}before the game has ended\W.{0,30}the report and (status )?217',
     True),
    ('a fatal failure: the report and 217', EVERY,
     either_order(r'\b217\b', r'\bfatal failure', 30), False),
    ('Ctrl+C and Ctrl+Break on Windows: status 0xC000013A', WINDOWS,
     either_order(r'Ctrl\+C (and|or) Ctrl\+Break', r'0xC000013A', 60), True),
    ('nothing on standard error', EVERY, r'Nothing is ever written (to|on) standard error', True),
]


def check_rules(pages, problems):
    for rule, stated_by, pattern, once in RULES:
        for page in stated_by:
            found = len(re.findall(pattern, pages[page], re.DOTALL))
            if not found:
                problems.append(f'{page} does not state the rule "{rule}" (/{pattern}/)')
            elif once and page == 'README.md' and found > 1:
                problems.append(f'README.md states the rule "{rule}" {found} times: say it once')


def sample_session(readme, man_source, problems):
    """README.md's sample is the manual's example: its right column, after the menu."""
    block = re.search(r'```text\n(.*?)```', readme, re.DOTALL)
    example = re.search(r'\.SS Example.*?\.EX\n(.*?)\.EE', man_source, re.DOTALL)
    if not block or not example:
        problems.append('README.md has no sample session or guess.6 no example')
        return
    right = [l[36:].rstrip() for l in block.group(1).splitlines()]
    while right and not right[0]:
        right.pop(0)
    manual = [troff_text(l) or '' for l in example.group(1).splitlines()]
    if right != manual:
        problems.append('README.md\'s sample session differs from guess.6\'s example:\n  ' +
                        '\n  '.join(right) + '\nand\n  ' + '\n  '.join(manual))


def windows_command(readme, readme_path, problems):
    """The ZIP's command README.md gives is the one CI takes from docs/windows.md and runs."""
    docs = os.path.join(os.path.dirname(os.path.abspath(readme_path)), 'docs', 'windows.md')
    given = re.findall(r'`([^`]*--preset windows-zip[^`]*)`', readme)
    run = [l.strip() for l in open(docs, encoding='utf-8') if '--preset windows-zip' in l]
    for command in given:
        if not run or command != run[0]:
            problems.append(f'README.md gives `{command}` for the Windows ZIP; docs/windows.md, '
                            f'whose command CI runs, gives `{run[0] if run else "none"}`')


# --- The contributor's pages ----------------------------------------------------------------


def test_packages(root, problems):
    """The packages each page names are those scripts/install-test-deps installs."""
    script = open(os.path.join(root, 'scripts', 'install-test-deps'), encoding='utf-8').read()
    wanted = re.search(r'^packages=\((.*)\)$', script, re.MULTILINE).group(1).split()
    for page in ('CONTRIBUTING.md', os.path.join('docs', 'testing.md')):
        text = ' '.join(open(os.path.join(root, page), encoding='utf-8').read().split())
        named = [span.split() for span in re.findall(r'`([^`]*libgtest-dev[^`]*)`', text)]
        if not named:
            problems.append(f'{page} does not name the test packages ({" ".join(wanted)})')
        for packages in named:
            if packages != wanted:
                problems.append(f'{page} names the test packages {" ".join(packages)}; '
                                f'scripts/install-test-deps installs {" ".join(wanted)}')


def folders(root, under=''):
    """The folders of the tree: git's, or else those on disk but the build trees."""
    where = os.path.join(root, under)
    try:
        files = subprocess.run(['git', 'ls-files', '--', '.'], cwd=where, check=True,
                               capture_output=True, text=True).stdout.split('\n')
        return {f.split('/')[0] for f in files if '/' in f}
    except (OSError, subprocess.CalledProcessError):
        return {d for d in os.listdir(where) if os.path.isdir(os.path.join(where, d)) and
                d not in ('build', 'out', '.git')}


def tree_map(root, problems):
    """CONTRIBUTING.md's map: a row for each top folder, the tests row naming each of its own."""
    sections = md_sections(open(os.path.join(root, 'CONTRIBUTING.md'), encoding='utf-8').read())
    rows = [r for r in sections.get('The tree', []) if r.startswith('| `')]
    mapped, tests_row = set(), ''
    for row in rows:
        first, _, rest = row.strip('|').partition('|')
        names = {n.rstrip('/') for n in re.findall(r'`([^`]+/)`', first)}
        mapped |= names
        if 'tests' in names:
            tests_row = rest
    for name in sorted(folders(root) ^ mapped):
        where = 'has no row for' if name not in mapped else 'has a row for a missing folder,'
        problems.append(f'CONTRIBUTING.md\'s map of the tree {where} {name}/')
    in_row = {n.rstrip('/') for n in re.findall(r'`([^`/]+/)`', tests_row)}
    for name in sorted(folders(root, 'tests') ^ in_row):
        problems.append(f'CONTRIBUTING.md\'s map of the tree: tests/{name}/ is '
                        f'{"left out of" if name not in in_row else "not in the tree but in"}'
                        ' the tests row')


def agree(readme_path, man_path, txt_path):
    problems = []
    readme = open(readme_path, encoding='utf-8').read()
    man = open(man_path, encoding='utf-8').read()
    txt = open(txt_path, encoding='utf-8').read()
    md, mans, txts = md_sections(readme), man_sections(man), txt_sections(txt)

    posix, windows = readme_keys(md, problems)
    compare_keys(posix, man_keys(mans, problems), 'guess.6', problems)
    compare_keys(windows, txt_keys(txts, problems), 'README.txt', problems)

    texts = {'README.md': md_plain(readme.splitlines()), 'guess.6': man_plain(man.splitlines()),
             'README.txt': ' '.join(txt.splitlines())}
    check_rules({page: ' '.join(text.split()) for page, text in texts.items()}, problems)
    sample_session(readme, man, problems)
    windows_command(readme, readme_path, problems)
    root = os.path.dirname(os.path.abspath(readme_path))
    test_packages(root, problems)
    tree_map(root, problems)
    fail(problems)


# --- Examples --------------------------------------------------------------------------------


def plays_game(command):
    return re.search(r'\|\s*(\./build/play/)?guess(\.exe)?\s*$', command) or \
        re.search(r'guess(\.exe)?\s*<', command)


def posix_examples(readme_path, man_path):
    """The commands of README.md's sh blocks and of the manual's examples that play a game."""
    found = []
    readme = open(readme_path, encoding='utf-8').read()
    for block in re.findall(r'```sh\n(.*?)```', readme, re.DOTALL):
        for line in block.splitlines():
            command = re.sub(r'\s+#.*$', '', line).strip()
            if plays_game(command):
                found.append(('README.md', command))
    # "`guess --help` starts a game": played with the answers of the other examples.
    if '`guess --help` starts a game' in readme:
        found.append(('README.md', '(echo a; seq 1 10; echo n) | guess --help'))
    man = open(man_path, encoding='utf-8').read()
    for block in re.findall(r'\.EX\n(.*?)\.EE', man, re.DOTALL):
        for line in block.splitlines():
            command = (troff_text(line) or '').strip()
            if plays_game(command):
                found.append(('guess.6', command))
    return found


def registered_tests(build):
    """The names CTest knows in a build tree, as CMake wrote them in its test files."""
    names = []
    for folder, _, files in os.walk(build):
        for name in files:
            if name == 'CTestTestfile.cmake' or name.endswith('_tests.cmake'):
                text = open(os.path.join(folder, name), encoding='utf-8', errors='replace').read()
                found = re.finditer(r'add_test\(\s*\[(=*)\[(.*?)\]\1\]', text)
                names += [m.group(2) for m in found]
    return names


def test_patterns(build, root, problems, windows=False):
    """Each `ctest ... -R 'PATTERN'` of CONTRIBUTING.md for this kind of build (the windows
    preset's, or the others') selects tests here (CTest searches with the pattern as a
    regular expression, as re.search does for these)."""
    text = open(os.path.join(root, 'CONTRIBUTING.md'), encoding='utf-8').read()
    names = registered_tests(build)
    for block in re.findall(r'```sh\n(.*?)```', text, re.DOTALL):
        for line in block.splitlines():
            found = re.match(r"ctest .*-R '([^']+)'", line)
            if not found or ('--preset windows ' in line) != windows:
                continue
            selected = [n for n in names if re.search(found.group(1), n)]
            listing = ' -N ' in line
            if not selected or (not listing and len(selected) != 1):
                problems.append(f'CONTRIBUTING.md: `{line.split("#")[0].strip()}` selects '
                                f'{len(selected)} tests of {len(names)}: {selected[:5]}')
            else:
                print(f'CONTRIBUTING.md: -R \'{found.group(1)}\' selects {selected}')


def run_posix(game, readme_path, man_path):
    examples = posix_examples(readme_path, man_path)
    problems = []
    test_patterns(os.path.dirname(os.path.abspath(game)),
                  os.path.dirname(os.path.abspath(readme_path)), problems)
    for page in ('README.md', 'guess.6'):
        if not any(p == page for p, _ in examples):
            problems.append(f'{page}: no example that plays a game')
    with tempfile.TemporaryDirectory() as scratch:
        os.makedirs(os.path.join(scratch, 'build', 'play'))
        os.symlink(os.path.abspath(game), os.path.join(scratch, 'build', 'play', 'guess'))
        bin_dir = os.path.join(scratch, 'bin')
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(game), os.path.join(bin_dir, 'guess'))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get('PATH', ''))
        for page, command in examples:
            # Ten runs: the secret differs from run to run, and each must be found.
            for _ in range(10):
                run = subprocess.run(['sh', '-c', command], cwd=scratch, env=env, timeout=60,
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True)
                if run.returncode != 0 or FINISHED not in run.stdout:
                    problems.append(f'{page}: `{command}` ended with status {run.returncode}'
                                    f', not a finished game and 0:\n{run.stdout[-400:]}')
                    break
            else:
                print(f'{page}: `{command}`: 10 games finished, status 0')
    fail(problems)


def windows_examples(txt_path):
    """README.txt's commands: the lines indented two spaces under "Pipes and files"."""
    sections = txt_sections(open(txt_path, encoding='utf-8').read())
    return [l.strip() for l in sections.get('Pipes and files', []) if re.match(r'  \S', l)]


def run_windows(wine_run, prefix, exe, txt_path):
    commands = windows_examples(txt_path)
    problems = []
    test_patterns(os.path.dirname(os.path.abspath(exe)),
                  os.path.join(os.path.dirname(os.path.abspath(txt_path)), '..', '..'), problems,
                  windows=True)
    if not any(plays_game(c) for c in commands):
        problems.append('README.txt: no example that plays a game')
    for attempt in range(5):
        with tempfile.TemporaryDirectory() as scratch:
            with open(exe, 'rb') as source, open(os.path.join(scratch, 'guess.exe'), 'wb') as copy:
                copy.write(source.read())
            for command in commands:
                run = subprocess.run([wine_run, prefix, 'cmd', '/c', command], cwd=scratch,
                                     timeout=120, stdin=subprocess.DEVNULL, capture_output=True,
                                     text=True, errors='replace')
                played = plays_game(command)
                if run.returncode != 0 or (played and FINISHED not in run.stdout):
                    problems.append(f'README.txt: `{command}` ended with status '
                                    f'{run.returncode}{", not a finished game and 0" if played else ""}'
                                    f':\n{run.stdout[-400:]}{run.stderr[-400:]}')
        if problems:
            break
    if not problems:
        print(f'README.txt: {commands}: 5 times, every game finished, status 0')
    fail(problems)


def main(argv):
    if len(argv) == 5 and argv[1] == 'agree':
        agree(*argv[2:])
    elif len(argv) == 5 and argv[1] == 'posix-examples':
        run_posix(*argv[2:])
    elif len(argv) == 6 and argv[1] == 'windows-examples':
        run_windows(*argv[2:])
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == '__main__':
    main(sys.argv)
