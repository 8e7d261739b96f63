#!/usr/bin/env python3
"""Holds the tree's dependency arrows against the layer list below.

Every `#include "..."` of a project header and every `target_link_libraries` edge between project
targets is checked:
  - the arrow must be allowed by LAYERS (a folder may use what its line names and, through them,
    everything those may use);
  - a header must come from the includer's own folder or from a target its target links (directly,
    or through PUBLIC links of what it links);
  - a private header (*Internal.h) is used only inside its own folder and its folder's tests;
  - no SDL, GL, OpenAL, FFmpeg, ENet, ImGui or X11 header or library outside platform/ (and the
    platform tests).
The game (GAME_FOLDERS) is one layer above the whole engine: its folders include each other's public
headers freely, but nothing of the engine includes or links them.

Usage: check-layers.py [--root DIR]    check the tree (default: the repository of this script)
       check-layers.py --self-test     prove on a temporary copy that deliberate faults are caught
Each fault is one line "file:line: what: why"; the exit status is 1 when there is any.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The subsystems from the bottom up. Each line: a folder (a trailing /* stands for any folder below
# that is not listed by name) and the folders it may use directly; a folder may only name folders
# listed above it, so that every arrow runs down. '*' means every folder above it.
LAYERS = """
platform/sys
platform/*              platform/sys
platform/window         platform/sys platform/*
platform/gfx            platform/window
platform/input          platform/window
platform/audio          platform/sys platform/*
platform/dialog         platform/gfx
platform/movie          platform/sys platform/*
platform/video          platform/sys platform/*
platform/net            platform/sys platform/*
library/foundation      platform/sys
library/math            library/foundation
library/render/image    library/foundation
library/render/dib      library/render/image platform/window
library/render          library/foundation library/math
library/render/font     library/render library/render/image
library/scene           library/render library/render/image library/render/font
library/render/device   library/foundation platform/gfx
library/render/d3d      library/render library/render/image library/render/font library/render/device
library/render/soft     library/render library/render/image library/render/font library/render/device
library/render/api      library/render/d3d library/render/soft
library/render/setup    library/render/api platform/dialog
library/collision       library/scene
library/dynamics        library/collision
library/input           library/math platform/input
library/sound           library/math platform/audio
library/anim            library/dynamics library/sound
library/props           library/anim
library/console         library/render/font library/input
library/car             library/dynamics library/sound library/input
library/tnet            library/foundation platform/net
game                    *
tools/*                 *
tests/common            *
tests/*                 * tests/common
bench                   *
fuzz                    *
cmake
"""

# The folders of the game module, which is one layer ('game' above) and one library, bkn_game.
GAME_FOLDERS = ('gamedata', 'vehicles', 'Core', 'ai', 'effects', 'rules', 'frontend', 'Network', 'Scripts')
GAME_LIBRARY = 'bkn_game'

# Headers and libraries that belong to platform/ alone.
PLATFORM_HEADER = re.compile(r'^(SDL|SDL2/|GL/|epoxy/|EGL/|AL/|X11/|libav|libsw|enet/|imgui|sndfile|png\.h)')
PLATFORM_LIB = re.compile(r'(SDL2|X11|EPOXY|OpenGL|OpenAL|AVCODEC|AVFORMAT|AVUTIL|SWSCALE|SWRESAMPLE|ENET|IMGUI|SNDFILE|PNG::)',
                          re.I)
# Folders that may use platform libraries directly.
PLATFORM_OWNERS = re.compile(r'^(platform/|tests/platform)')

SOURCE_EXT = ('.h', '.hpp', '.cpp', '.c')
SKIP_DIRS = {'.git', 'build', 'assets', 'archives'}


class Layers:
    def __init__(self, text):
        self.order = []
        self.direct = {}
        faults = []
        for line in text.strip().splitlines():
            parts = line.split()
            name, uses = parts[0], parts[1:]
            for u in uses:
                if u != '*' and u not in self.direct:
                    faults.append(f'layer list: {name} uses {u}, which is not listed above it')
            self.direct[name] = uses
            self.order.append(name)
        if faults:
            sys.exit('\n'.join(faults))
        self._closure = {}

    def unit(self, folder):
        """The layer a folder belongs to, or None."""
        if folder.split('/')[0] in GAME_FOLDERS:
            return 'game'
        if folder in self.direct:
            return folder
        best = None
        for name in self.order:
            if name.endswith('/*') and folder.startswith(name[:-1]):
                if best is None or len(name) > len(best):
                    best = name
        return best

    def allowed(self, unit):
        """Every layer the unit may use, directly or through what it uses."""
        if unit in self._closure:
            return self._closure[unit]
        result = set()
        index = self.order.index(unit)
        for u in self.direct[unit]:
            if u == '*':
                result.update(self.order[:index])
            else:
                result.add(u)
                result.update(self.allowed(u))
        self._closure[unit] = result
        return result

    def may_use(self, user_folder, used_folder):
        a, b = self.unit(user_folder), self.unit(used_folder)
        if a is None or b is None:
            return False
        return a == b or b in self.allowed(a)


def cmake_calls(text, names):
    """(command, [arguments], line) for each call of one of the commands."""
    text_nc = re.sub(r'#[^\n]*', lambda m: ' ' * len(m.group(0)), text)
    for m in re.finditer(r'\b(' + '|'.join(names) + r')\s*\(', text_nc):
        depth, i = 1, m.end()
        while i < len(text_nc) and depth:
            depth += {'(': 1, ')': -1}.get(text_nc[i], 0)
            i += 1
        body = text_nc[m.end():i - 1]
        yield m.group(1), body.split(), text_nc.count('\n', 0, m.start()) + 1


class Tree:
    def __init__(self, root):
        self.root = root
        self.targets = {}   # name -> folder
        self.target_folders = {}  # name -> every folder it is made of (the game library has several)
        self.links = {}     # name -> [(dep, visibility, cmake file, line)]
        self.folder_targets = {}
        self.libs = set()
        self._read_cmake()

    def _read_cmake(self):
        for dirpath, dirnames, filenames in os.walk(self.root):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
            if 'CMakeLists.txt' not in filenames:
                continue
            path = os.path.join(dirpath, 'CMakeLists.txt')
            rel_dir = os.path.relpath(dirpath, self.root).replace(os.sep, '/')
            text = open(path).read()
            globs = {}
            for _, args, _ in cmake_calls(text, ['file']):
                if len(args) > 2 and args[0] in ('GLOB', 'GLOB_RECURSE'):
                    globs[args[1]] = [a for a in args[2:] if '/' in a]
            rel_cmake = os.path.relpath(path, self.root)
            for cmd, args, line in cmake_calls(text, ['bkn_library', 'bkn_library_dir', 'bkn_test',
                                                      'bkn_game_sources', 'add_executable', 'add_library',
                                                      'target_link_libraries']):
                if not args:
                    continue
                if cmd == 'bkn_game_sources':
                    # One folder's part of the game library: its sources and the engine targets it uses.
                    folder = self._folder(args[0], rel_dir, globs) or rel_dir
                    self.targets.setdefault(GAME_LIBRARY, folder)
                    self.target_folders.setdefault(GAME_LIBRARY, set()).add(folder)
                    self.libs.add(GAME_LIBRARY)
                    self.folder_targets.setdefault(folder, []).append(GAME_LIBRARY)
                    for d in args[1:]:
                        self.links.setdefault(GAME_LIBRARY, []).append((d, 'PUBLIC', rel_cmake, line))
                    continue
                name = self._target_name(args[0])
                if cmd == 'target_link_libraries':
                    vis = 'PUBLIC'
                    for a in args[1:]:
                        if a in ('PUBLIC', 'PRIVATE', 'INTERFACE'):
                            vis = a
                        else:
                            self.links.setdefault(name, []).append((a, vis, rel_cmake, line))
                    continue
                folder = rel_dir
                deps = []
                if cmd in ('bkn_library', 'bkn_test'):
                    deps = args[1:]
                elif cmd == 'bkn_library_dir':
                    folder = self._folder(args[1], rel_dir, globs) or rel_dir
                    deps = args[2:]
                else:
                    for a in args[1:]:
                        f = self._folder(a, rel_dir, globs)
                        if f:
                            folder = f
                            break
                self.targets[name] = folder
                self.target_folders.setdefault(name, set()).add(folder)
                if cmd in ('bkn_library', 'bkn_library_dir', 'add_library'):
                    self.libs.add(name)
                self.folder_targets.setdefault(folder, []).append(name)
                for d in deps:
                    self.links.setdefault(name, []).append((d, 'PUBLIC', rel_cmake, line))

    @staticmethod
    def _target_name(arg):
        # bench_${_n}: one pattern stands for the targets a loop makes.
        return re.sub(r'\$\{[^}]*\}', '*', arg)

    def _folder(self, arg, rel_dir, globs):
        m = re.fullmatch(r'\$\{(\w+)\}', arg)
        paths = globs.get(m.group(1), []) if m else [arg]
        for p in paths:
            if not p.startswith('${'):
                # A plain source name is relative to the folder of its CMakeLists.txt.
                p = rel_dir + '/' + p
            p = p.replace('${CMAKE_CURRENT_SOURCE_DIR}', rel_dir).replace('${CMAKE_SOURCE_DIR}/', '')
            if '$' in p:
                continue
            d = os.path.dirname(p) if ('*' in p or p.endswith(SOURCE_EXT)) else p
            d = os.path.normpath(d).replace(os.sep, '/')
            if os.path.isdir(os.path.join(self.root, d)):
                return d
        return None

    def libraries(self, folder):
        """The library targets made of the folder (an executable's headers are nobody's to link)."""
        return [t for t in self.folder_targets.get(folder, []) if t in self.libs]

    def link_closure(self, name):
        """Targets whose headers the target may use: what it links, and their PUBLIC links."""
        seen = set()

        def public(t):
            if t in seen:
                return
            seen.add(t)
            for dep, vis, _, _ in self.links.get(t, []):
                if vis != 'PRIVATE' and dep in self.targets:
                    public(dep)

        for dep, _, _, _ in self.links.get(name, []):
            if dep in self.targets:
                public(dep)
        return seen


def tests_of(test_folder, owner):
    """True when the test folder is the one of the owner's folder (tests/platform_gfx for
    platform/gfx, tests/scene for library/scene): a layer's own tests may reach its private parts."""
    if not test_folder.startswith('tests/'):
        return False
    name = test_folder[len('tests/'):]
    return owner in ('library/' + name, name.replace('_', '/', 1))


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
        for f in sorted(filenames):
            if f.endswith(SOURCE_EXT):
                yield os.path.relpath(os.path.join(dirpath, f), root).replace(os.sep, '/')


def check(root):
    layers = Layers(LAYERS)
    tree = Tree(root)
    faults = []

    # Link edges.
    for name, edges in sorted(tree.links.items()):
        folder = tree.targets.get(name)
        if folder is None:
            continue
        for dep, _, cmake, line in edges:
            if dep in tree.targets:
                used = tree.targets[dep]
                if layers.unit(folder) is None:
                    faults.append(f'{cmake}:{line}: folder {folder} is not in the layer list')
                elif used != folder and not layers.may_use(folder, used):
                    faults.append(f'{cmake}:{line}: {name} links {dep}: {folder} may not use {used}')
            elif PLATFORM_LIB.search(dep) and not PLATFORM_OWNERS.match(folder):
                faults.append(f'{cmake}:{line}: {name} links {dep}: platform libraries belong to platform/')

    # Include edges.
    for path in source_files(root):
        folder = os.path.dirname(path)
        unit = layers.unit(folder)
        if unit is None:
            faults.append(f'{path}:1: folder {folder} is not in the layer list')
            continue
        targets = tree.folder_targets.get(folder, [])
        reachable = set()
        for t in targets:
            reachable.update(tree.target_folders[t])
            for d in tree.link_closure(t):
                reachable.update(tree.target_folders[d])
        for number, text in enumerate(open(os.path.join(root, path), errors='replace'), 1):
            m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', text)
            if not m:
                continue
            header = m.group(2)
            if m.group(1) == '<':
                if PLATFORM_HEADER.match(header) and not PLATFORM_OWNERS.match(folder):
                    faults.append(f'{path}:{number}: includes <{header}>: platform library headers belong '
                                  f'to platform/')
                continue
            if not os.path.isfile(os.path.join(root, header)):
                continue
            owner = os.path.dirname(header)
            if owner == folder:
                continue
            if os.path.basename(header).endswith('Internal.h') and not tests_of(folder, owner):
                faults.append(f'{path}:{number}: includes {header}: private to {owner}')
                continue
            if layers.unit(owner) is None:
                faults.append(f'{path}:{number}: includes {header}: folder {owner} is not in the layer list')
            elif not layers.may_use(folder, owner):
                faults.append(f'{path}:{number}: includes {header}: {folder} may not use {owner}')
            elif targets and tree.libraries(owner) and owner not in reachable:
                faults.append(f'{path}:{number}: includes {header}: {", ".join(targets)} does not link '
                              f'{" or ".join(tree.libraries(owner))}')
    return faults


def self_test():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    files = subprocess.check_output(['git', '-C', here, 'ls-files', '--cached', '--others', '--exclude-standard'], text=True).split('\n')
    ok = True
    with tempfile.TemporaryDirectory(prefix='check-layers-') as tmp:
        for f in files:
            if f and (f.endswith(SOURCE_EXT) or f.endswith('CMakeLists.txt')):
                os.makedirs(os.path.join(tmp, os.path.dirname(f)), exist_ok=True)
                shutil.copy(os.path.join(here, f), os.path.join(tmp, f))
        if check(tmp):
            print('self-test: the copy of the tree is not clean to begin with:', *check(tmp), sep='\n')
            return False

        def fault(path, line, expected):
            nonlocal ok
            full = os.path.join(tmp, path)
            old = open(full).read()
            open(full, 'w').write(line + '\n' + old)
            found = check(tmp)
            open(full, 'w').write(old)
            if not any(expected in f for f in found):
                print(f'self-test: "{line}" in {path} was not reported as "{expected}" (got {found})')
                ok = False

        fault('library/scene/THierarchy.cpp', '#include "library/render/d3d/TD3DRender.h"',
              'library/scene may not use library/render/d3d')
        fault('library/render/TRender.cpp', '#include "library/render/soft/TSoftRender.h"',
              'library/render may not use library/render/soft')
        fault('library/render/soft/TSoftRender.cpp', '#include "library/render/d3d/TD3DRender.h"',
              'library/render/soft may not use library/render/d3d')
        fault('library/foundation/TString.cpp', '#include "Core/base/kzGame.h"',
              'library/foundation may not use Core/base')
        fault('library/render/TRender.cpp', '#include "platform/gfx/Gfx.h"',
              'library/render may not use platform/gfx')
        fault('tests/render/TRender_test.cpp', '#include "library/scene/HierarchyInternal.h"',
              'private to library/scene')
        fault('library/math/Matrix.cpp', '#include <SDL2/SDL.h>', 'platform library headers')
        # Allowed by the layers but not linked: the archive packer links only the foundation.
        fault('tools/bknpack/main.cpp', '#include "library/render/image/TImage.h"',
              'bknpack does not link bkn_render_image')
        fault('library/render/CMakeLists.txt', 'target_link_libraries(bkn_render PRIVATE bkn_platform_gfx)',
              'bkn_render links bkn_platform_gfx: library/render may not use platform/gfx')
        # The game: the engine never includes or links it, a game folder's private header stays there,
        # and no platform header reaches it.
        fault('library/dynamics/TRigidBody.cpp', '#include "vehicles/CarDriver.h"',
              'library/dynamics may not use vehicles')
        fault('library/car/CMakeLists.txt', 'target_link_libraries(bkn_car PRIVATE bkn_game)',
              'bkn_car links bkn_game: library/car may not use')
        fault('vehicles/TCamera.cpp', '#include "Core/game/GameLevelInternal.h"', 'private to Core/game')
        fault('gamedata/PlayerInfo.cpp', '#include <SDL2/SDL.h>', 'platform library headers')
        fault('Core/hud/THud.cpp', '#include "library/sound/SoundInternal.h"',
              'private to library/sound')
    print('self-test:', 'every deliberate fault was caught' if ok else 'FAILED')
    return ok


def main(argv):
    if argv[1:] == ['--self-test']:
        return 0 if self_test() else 1
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if len(argv) == 3 and argv[1] == '--root':
        root = argv[2]
    elif len(argv) != 1:
        print(__doc__)
        return 2
    faults = check(root)
    for f in faults:
        print(f)
    if faults:
        print(f'{len(faults)} layer fault(s): see "Layers" in README.md')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
