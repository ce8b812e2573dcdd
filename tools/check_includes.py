#!/usr/bin/env python3
"""Checks every #include of the module's folders against the layer graph.

The graph comes from the build (vk_module_folder in cmake/vk.cmake writes one "folder:below..."
line per module folder). A file may include:
  - headers of its own folder;
  - of a folder below its own (following the graph down): that folder's public header
    <folder>/<folder>.h and the headers the public header marks with a "// Shared: <path>" line
    (a path ending in "/" shares every header directly in that folder);
    every header of engine/, which declares the host interfaces;
  - in a test or fuzz target (a file under a tests/ or fuzz/ folder) also the test support of those folders and the
    host's headers, the test kit among them.
Every quoted include must resolve from the including file's folder or from the project root, the
one include root; a module file never reaches host/.

Exit status 0 when every include follows these rules, 1 otherwise (each break on its own line).
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SHARED = re.compile(r'^\s*//\s*Shared:\s*(\S+)')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inc')


def read_layers(path):
    """{folder: set of folders directly below it} from the build's layer file."""
    layers = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            folder, _, below = line.partition(':')
            layers[folder.strip()] = set(below.split())
    return layers


def reachable(layers):
    """{folder: every folder below it, directly or through others}."""
    closure = {}

    def down(folder, seen):
        for below in layers.get(folder, ()):
            if below not in seen:
                seen.add(below)
                down(below, seen)
        return seen

    for folder in layers:
        closure[folder] = down(folder, set())
    return closure


def shared_headers(root, folder):
    """The folder's public header and the headers it marks as shared (root-relative paths)."""
    public = f'{folder}/{folder}.h'
    offered = {public}
    path = os.path.join(root, public)
    if os.path.isfile(path):
        with open(path, encoding='utf-8') as f:
            for line in f:
                m = SHARED.match(line)
                if m:
                    offered.add(m.group(1))
    return offered


def is_offered(target, offered):
    """Whether a header is among the offered paths, or directly in an offered folder ("x/y/")."""
    if target in offered:
        return True
    folder = os.path.dirname(target) + '/'
    return folder in offered


def module_files(root, folders):
    for folder in sorted(folders):
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def is_test(rel):
    """Tests and fuzz targets: they drive the module through the host."""
    return '/tests/' in f'/{rel}' or '/fuzz/' in f'/{rel}'


def resolve(root, rel, name):
    """Root-relative path of a quoted include, or None when it does not resolve."""
    for candidate in (os.path.join(root, os.path.dirname(rel), name), os.path.join(root, name)):
        if os.path.isfile(candidate):
            return os.path.relpath(os.path.normpath(candidate), root)
    return None


def check(root, layers):
    """Every break of the rules as "file:line: text", in file order."""
    below = reachable(layers)
    offered = {folder: shared_headers(root, folder) for folder in layers}
    problems = []
    for rel in module_files(root, [f for f in layers if os.path.isdir(os.path.join(root, f))]):
        own = rel.split('/')[0]
        test = is_test(rel)
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2)
            where = f'{rel}:{number}: {line.strip()}'
            first = name.split('/')[0]
            if not quoted:
                # System and platform headers; the module's and the host's are spelled quoted.
                if first in layers or first == 'host':
                    problems.append(f'{where}: project headers are included with quotes')
                continue
            target = resolve(root, rel, name)
            if target is None:
                problems.append(f'{where}: does not resolve from the file\'s folder or the '
                                f'project root (the one include root)')
                continue
            folder = target.split('/')[0]
            if folder == 'host':
                if not test:
                    problems.append(f'{where}: module code never includes the host\'s headers')
                continue
            if folder == own:
                if is_test(target) and not test:
                    problems.append(f'{where}: test support is for tests only')
                continue
            if folder not in layers:
                problems.append(f'{where}: {folder}/ is not a module folder')
                continue
            if folder not in below.get(own, ()):
                allowed = ', '.join(sorted(below.get(own, ()))) or 'nothing'
                problems.append(f'{where}: {folder}/ is not below {own}/ in the layer graph '
                                f'({own}/ may include {allowed})')
                continue
            if is_test(target):
                if not test:
                    problems.append(f'{where}: test support is for tests only')
                continue
            if folder != 'engine' and not is_offered(target, offered[folder]):
                problems.append(f'{where}: other folders include {folder}/{folder}.h or a header '
                                f'it marks "// Shared:"')
    return problems


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True, help='the project root')
    parser.add_argument('--layers', required=True, help='the layer file the build wrote')
    args = parser.parse_args(argv)
    layers = read_layers(args.layers)
    problems = check(args.root, layers)
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} include(s) break the layers')
        return 1
    print('every include follows the layers: ' +
          ', '.join(f'{f} <- {" ".join(sorted(b)) or "-"}' for f, b in layers.items()))
    return 0


if __name__ == '__main__':
    sys.exit(main())
