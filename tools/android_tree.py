#!/usr/bin/env python3
"""Keeps the Android.bp files and the daemon's init file true to the CMake build.

    android_tree.py check   CMAKE_BUILD         the Android.bp files against the CMake targets
    android_tree.py maps    CMAKE_BUILD [--write] version scripts against the CMake export lists
    android_tree.py compile CMAKE_BUILD WORK    every product source against the real <android/log.h>
    android_tree.py smoke   CMAKE_BUILD WORK    mini-soong build for armhf, exported names compared

CMAKE_BUILD is a configured (not necessarily built) CMake build folder of this
repository with TRAMIX_TESTS on, whose CMake file API holds a codemodel-v2
reply: its targets give each module's sources, definitions and flags, and the
files that exports.cmake writes at configure time (<target>.exports.txt,
<target>.needed.txt) give the export and NEEDED lists. Every command prints
what it finds wrong and exits 1 when anything is.
"""

import argparse
import concurrent.futures
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

# The folders whose code goes onto the device, each with its Android.bp; the
# repository's root holds the shared defaults. No other folder may have one:
# the platform stand-ins, the peers, the tests and the tools stay out.
COMPONENTS = ["daemon", "kchannel", "bridge", "oemhook", "capture"]
BP_FOLDERS = [""] + COMPONENTS

# The platform's libraries by their device names, and the header folders of
# platform/include (our stand-ins' headers) that each of them provides on a
# device. liblog's <android/log.h> comes from Debian's android-liblog-dev.
PLATFORM_LIBRARIES = {
    "liblog": ["android"],
    "libcutils": ["cutils"],
    "libutils": ["utils"],
    "libbinder": ["binder"],
    "libgui": ["gui"],
    "libandroid_runtime": ["android_runtime"],
    "libcrypto": [],
}
REAL_LOG_INCLUDE = Path("/usr/include/android")  # holds android/log.h
# Header modules of the platform: jni_headers is the JDK's jni.h here.
PLATFORM_HEADER_LIBS = {"jni_headers"}
# Linked into every program and library by the platform's build, as are the
# loader (ld-*) and the C++ runtime the platform chooses.
IMPLICIT_LIBRARIES = {"libc", "libm", "libdl"}
# On the host, stand-ins for entries that the device's C library has.
IN_DEVICE_LIBC = {"libc_extras"}

MODULE_TYPES_BUILT = {"cc_library_static", "cc_library_shared", "cc_binary"}
MODULE_TYPES = MODULE_TYPES_BUILT | {"cc_defaults", "cc_library_headers"}
PATH_PROPERTIES = ["srcs", "exclude_srcs", "local_include_dirs", "export_include_dirs", "version_script",
                   "init_rc"]

# The target: 32-bit ARM, as cmake/armv7a-thumb2.cmake builds it.
ARM_TRIPLET = "arm-linux-gnueabihf"
ARM_FLAGS = ["-march=armv7-a", "-mthumb", "-mfpu=vfpv3-d16", "-mfloat-abi=hard"]
ARM_CXX_FLAGS = ["-Wno-psabi"]


class Faults:
    def __init__(self):
        self.items = []

    def add(self, where, text):
        self.items.append(f"{where}: {text}")

    def report(self, what):
        if self.items:
            print(f"{what}: {len(self.items)} fault(s)")
            for item in self.items:
                print(f"  {item}")
            return 1
        print(f"{what}: ok")
        return 0


# ---------------------------------------------------------------- Blueprint


class BlueprintError(Exception):
    pass


TOKEN = re.compile(r"""
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:\\.|[^"\\\n])*"|`[^`]*`)
  | (?P<int>-?[0-9]+)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<op>\+=|[{}\[\]:=,+()])
""", re.S | re.X)


def tokenize(text, path):
    pos = 0
    tokens = []
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            line = text.count("\n", 0, pos) + 1
            raise BlueprintError(f"{path}:{line}: unexpected {text[pos:pos + 10]!r}")
        kind = m.lastgroup
        if kind != "space":
            tokens.append((kind, m.group(kind), text.count("\n", 0, pos) + 1))
        pos = m.end()
    tokens.append(("eof", "", text.count("\n") + 1))
    return tokens


class Module:
    def __init__(self, kind, props, bp, line):
        self.kind = kind
        self.props = props  # as written, before defaults
        self.bp = bp  # Android.bp path relative to the repository
        self.dir = bp.parent
        self.line = line
        self.resolved = None  # with its defaults applied

    @property
    def name(self):
        return self.props.get("name", "")

    def where(self):
        return f"{self.bp}:{self.line} {self.kind} {self.name}"

    def get(self, key, default=None):
        value = self.resolved.get(key)
        return default if value is None else value


class Parser:
    def __init__(self, text, path):
        self.tokens = tokenize(text, path)
        self.i = 0
        self.path = path
        self.variables = {}

    def peek(self):
        return self.tokens[self.i]

    def take(self, value=None, kind=None):
        tok = self.tokens[self.i]
        if (value is not None and tok[1] != value) or (kind is not None and tok[0] != kind):
            want = value or kind
            raise BlueprintError(f"{self.path}:{tok[2]}: expected {want}, found {tok[1]!r}")
        self.i += 1
        return tok

    def file(self):
        modules = []
        while self.peek()[0] != "eof":
            kind, name, line = self.take(kind="ident")
            nxt = self.peek()[1]
            if nxt in ("=", "+="):
                self.take()
                value = self.expression()
                if nxt == "+=":
                    if name not in self.variables:
                        raise BlueprintError(f"{self.path}:{line}: += to unknown variable {name}")
                    value = add(self.variables[name], value, self.path, line)
                self.variables[name] = value
            elif nxt == "{":
                self.take("{")
                modules.append(Module(name, self.members("}"), self.path, line))
            else:
                raise BlueprintError(f"{self.path}:{line}: expected = or {{ after {name}")
        return modules

    def members(self, close):
        props = {}
        while self.peek()[1] != close:
            _, key, line = self.take(kind="ident")
            self.take(":")
            if key in props:
                raise BlueprintError(f"{self.path}:{line}: {key} set twice")
            props[key] = self.expression()
            if self.peek()[1] != close:
                self.take(",")
        self.take(close)
        return props

    def expression(self):
        value = self.value()
        while self.peek()[1] == "+":
            line = self.take("+")[2]
            value = add(value, self.value(), self.path, line)
        return value

    def value(self):
        kind, text, line = self.take()
        if kind == "string":
            return text[1:-1] if text[0] == "`" else json.loads(text)
        if kind == "int":
            return int(text)
        if text == "[":
            items = []
            while self.peek()[1] != "]":
                items.append(self.expression())
                if self.peek()[1] != "]":
                    self.take(",")
            self.take("]")
            return items
        if text == "{":
            return self.members("}")
        if kind == "ident":
            if text in ("true", "false"):
                return text == "true"
            if text not in self.variables:
                raise BlueprintError(f"{self.path}:{line}: unknown variable {text}")
            return self.variables[text]
        raise BlueprintError(f"{self.path}:{line}: expected a value, found {text!r}")


def add(a, b, path, line):
    if type(a) is not type(b) or isinstance(a, (bool, dict)):
        raise BlueprintError(f"{path}:{line}: cannot add {type(a).__name__} and {type(b).__name__}")
    return a + b


def apply_defaults(props, default):
    """The module's properties over one of its defaults: lists are joined
    (the default's first), maps merged, single values the module's own."""
    out = dict(default)
    for key, value in props.items():
        if key in out and isinstance(value, list) and isinstance(out[key], list):
            out[key] = out[key] + value
        elif key in out and isinstance(value, dict) and isinstance(out[key], dict):
            out[key] = apply_defaults(value, out[key])
        else:
            out[key] = value
    return out


def find_blueprints(root):
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = Path(dirpath).relative_to(root)
        dirnames[:] = sorted(d for d in dirnames
                             if not d.startswith(".") and not (rel == Path(".") and d.startswith(("build", "out"))))
        if "Android.bp" in filenames:
            found.append(rel / "Android.bp")
    return sorted(found)


class Tree:
    """Every Android.bp of the repository, parsed, with defaults applied."""

    def __init__(self, root, faults):
        self.root = root
        self.modules = []
        self.by_name = {}
        self.blueprints = find_blueprints(root)
        for bp in self.blueprints:
            try:
                self.modules += Parser((root / bp).read_text(), bp).file()
            except BlueprintError as e:
                faults.add(bp, f"does not parse: {e}")
        for m in self.modules:
            if not m.name:
                faults.add(m.where(), "has no name")
            elif m.name in self.by_name:
                faults.add(m.where(), f"name already used at {self.by_name[m.name].where()}")
            else:
                self.by_name[m.name] = m
        for m in self.modules:
            m.resolved = self.resolve(m, faults, [])

    def resolve(self, m, faults, chain):
        if m.resolved is not None:
            return m.resolved
        props = {}
        for name in m.props.get("defaults", []):
            d = self.by_name.get(name)
            if d is None or d.kind != "cc_defaults":
                faults.add(m.where(), f"defaults {name} is not a cc_defaults module of the tree")
                continue
            if name in chain:
                faults.add(m.where(), f"defaults loop through {name}")
                continue
            d_props = dict(self.resolve(d, faults, chain + [name]))
            d_props.pop("name", None)
            d_props.pop("defaults", None)
            props = apply_defaults(d_props, props)
        own = {k: v for k, v in m.props.items() if k != "defaults"}
        # As in Soong, a path that a module takes from its defaults is
        # relative to the module's own folder.
        m.resolved = apply_defaults(own, props)
        return m.resolved

    def built(self):
        return [m for m in self.modules if m.kind in MODULE_TYPES_BUILT]


def expand_srcs(m, root):
    """The module's sources as Soong expands them (globs included), in order,
    relative to the repository."""
    out = []
    excluded = set()
    for pattern in m.get("exclude_srcs", []):
        excluded.update(Path(p).relative_to(root) for p in glob.glob(str(root / m.dir / pattern), recursive=True))
    for pattern in m.get("srcs", []):
        if any(c in pattern for c in "*?["):
            hits = sorted(Path(p).relative_to(root) for p in glob.glob(str(root / m.dir / pattern), recursive=True))
            out += [h for h in hits if h not in excluded]
        else:
            p = m.dir / pattern
            if p not in excluded:
                out.append(p)
    return out


def static_closure(tree, m):
    """Static library modules linked into m, m's own first, then theirs."""
    seen = []
    for name in m.get("static_libs", []) + m.get("whole_static_libs", []):
        dep = tree.by_name.get(name)
        if dep is not None and dep not in seen:
            seen.append(dep)
            seen += [d for d in static_closure(tree, dep) if d not in seen]
    return seen


def defines_of(flags):
    return {f[2:] for f in flags if f.startswith("-D")}


# --------------------------------------------------------------------- CMake


class CMake:
    """A configured CMake build folder, read through the CMake file API."""

    def __init__(self, build):
        self.build = Path(build).resolve()
        reply = self.build / ".cmake/api/v1/reply"
        indexes = sorted(reply.glob("index-*.json"))
        if not indexes:
            raise SystemExit(f"android_tree: no CMake file API reply in {reply} "
                             "(write .cmake/api/v1/query/codemodel-v2 before configuring)")
        index = json.loads(indexes[-1].read_text())
        codemodel = index["reply"]["codemodel-v2"]
        model = json.loads((reply / codemodel["jsonFile"]).read_text())
        config = model["configurations"][0]
        self.source = Path(model["paths"]["source"]).resolve()
        self.targets = {}
        self.by_id = {}
        for t in config["targets"]:
            data = json.loads((reply / t["jsonFile"]).read_text())
            self.targets[data["name"]] = data
            self.by_id[data["id"]] = data
        self.cache = {}
        for line in (self.build / "CMakeCache.txt").read_text().splitlines():
            m = re.match(r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$", line)
            if m:
                self.cache[m.group(1)] = m.group(2)

    def by_file(self, file_name):
        return [t for t in self.targets.values() if t.get("nameOnDisk") == file_name]

    def deps(self, t):
        return [self.by_id[d["id"]] for d in t.get("dependencies", []) if d["id"] in self.by_id]

    def compiled(self, t):
        return [Path(s["path"]) for s in t.get("sources", []) if "compileGroupIndex" in s]

    def object_libraries(self, t):
        """Object libraries whose objects t links in itself."""
        objects = [s["path"] for s in t.get("sources", []) if s["path"].endswith((".o", ".obj"))]
        return [d for d in self.deps(t)
                if d["type"] == "OBJECT_LIBRARY" and any(f"/CMakeFiles/{d['name']}.dir/" in o for o in objects)]

    def compile_groups(self, t):
        return t.get("compileGroups", [])

    def file_of(self, t, suffix):
        return self.build / t["paths"]["build"] / f"{t['name']}{suffix}"

    def in_folder(self, t, folders):
        src = Path(t["paths"]["source"])
        return src.parts and src.parts[0] in folders


def cmake_view(cmake, t, module_files):
    """What CMake compiles into target t: its own sources, those of the
    object libraries whose objects it takes, and those of the static
    libraries it links, except static libraries that are Android.bp modules
    of their own (given by file name in module_files), which are returned as
    linked libraries. Also the definitions and flags of all those sources."""
    sources, statics, groups = [], [], []
    seen = set()

    def walk(target):
        if target["name"] in seen:
            return
        seen.add(target["name"])
        sources.extend(cmake.compiled(target))
        groups.extend((target["name"], g) for g in cmake.compile_groups(target))
        for ol in cmake.object_libraries(target):
            walk(ol)
        for dep in cmake.deps(target):
            if dep["type"] != "STATIC_LIBRARY":
                continue
            if dep.get("nameOnDisk") in module_files:
                if dep["nameOnDisk"] not in statics:
                    statics.append(dep["nameOnDisk"])
                continue
            walk(dep)

    walk(t)
    return sources, statics, groups


# Flags that the Android.bp files must carry as CMake does: warnings, the
# hardening, no exceptions or RTTI, hidden names.
def significant_compile_flag(flag):
    if flag.startswith("-W") and not flag.startswith(("-Wl,", "-Wa,", "-Wp,")):
        return True
    return flag.startswith(("-fstack-protector", "-fvisibility", "-D_FORTIFY_SOURCE", "-U_FORTIFY_SOURCE")) or \
        flag in ("-fno-exceptions", "-fno-rtti")


def significant_link_flag(flag):
    return flag.startswith("-Wl,-z,") or flag in ("-pie", "-Wl,-pie", "-Wl,--as-needed")


# Definitions that are no property of the code: CMake's own for shared
# library sources, the build type's, and the fortify level (a hardening flag).
def significant_define(define):
    name = define.split("=", 1)[0]
    return not (name.endswith("_EXPORTS") or name in ("NDEBUG", "_FORTIFY_SOURCE"))


def library_name(needed_entry):
    """liblog.so -> liblog, libcrypto.so.3 -> libcrypto, ld-linux-armhf.so.3 -> ld-linux-armhf"""
    return needed_entry.split(".so")[0]


def install_path(m):
    """Where the platform's build installs a cc_binary on the device."""
    if m.get("vendor") or m.get("proprietary") or m.get("soc_specific"):
        base = "/vendor/bin"
    elif m.get("product_specific"):
        base = "/product/bin"
    elif m.get("system_ext_specific"):
        base = "/system_ext/bin"
    else:
        base = "/system/bin"
    sub = m.get("relative_install_path", "")
    return "/".join(p for p in [base, sub, m.get("stem", m.name)] if p)


def rc_services(text):
    """(name, path, line) of every service statement of an init .rc file."""
    out = []
    for n, line in enumerate(text.splitlines(), 1):
        words = line.split()
        if words and words[0] == "service":
            out.append((words[1] if len(words) > 1 else "", words[2] if len(words) > 2 else "", n))
    return out


# The rules that Soong applies to flags (cc/check.go): what it would reject.
def soong_flag_faults(prop, flags):
    out = []
    for flag in flags:
        if not isinstance(flag, str) or not flag.startswith("-"):
            out.append(f"{prop}: flag {flag!r} does not start with -")
        elif " " in flag.strip():
            out.append(f"{prop}: {flag!r} is several flags in one")
        elif prop == "ldflags" and flag.startswith(("-l", "-L")):
            out.append(f"{prop}: {flag} (libraries go in shared_libs)")
        elif prop == "ldflags" and flag.startswith("-Wl,--version-script"):
            out.append(f"{prop}: {flag} (use version_script)")
        elif prop != "ldflags" and flag.startswith(("-I", "-isystem")):
            out.append(f"{prop}: {flag} (use local_include_dirs)")
        elif flag == "-w":
            out.append(f"{prop}: -w is not allowed")
    return out


# --------------------------------------------------------------------- check


def check_paths(tree, faults):
    root = tree.root
    for m in tree.modules:
        if m.kind not in MODULE_TYPES:
            faults.add(m.where(), f"module type {m.kind} is not one the tramix tree uses")
        if m.kind == "cc_defaults":
            continue  # its paths are checked in the modules that use it
        for prop in PATH_PROPERTIES:
            value = m.get(prop)
            if value is None:
                continue
            for rel in value if isinstance(value, list) else [value]:
                p = (root / m.dir / rel).resolve()
                inside = p == (root / m.dir).resolve() or (root / m.dir).resolve() in p.parents
                if not inside:
                    faults.add(m.where(), f"{prop} {rel} lies outside the module's folder")
                elif any(c in rel for c in "*?["):
                    if not glob.glob(str(root / m.dir / rel), recursive=True):
                        faults.add(m.where(), f"{prop} pattern {rel} matches no file")
                elif not p.exists():
                    faults.add(m.where(), f"{prop} {rel} does not exist")
        for prop in ("cflags", "cppflags", "conlyflags", "ldflags"):
            for text in soong_flag_faults(prop, m.props.get(prop, [])):
                faults.add(m.where(), text)


def check_references(tree, faults):
    for m in tree.modules:
        for prop in ("static_libs", "whole_static_libs"):
            for name in m.get(prop, []):
                dep = tree.by_name.get(name)
                if dep is None or dep.kind != "cc_library_static":
                    faults.add(m.where(), f"{prop} {name} is not a static library module of the tree")
        for name in m.get("header_libs", []):
            dep = tree.by_name.get(name)
            if name not in PLATFORM_HEADER_LIBS and (dep is None or dep.kind != "cc_library_headers"):
                faults.add(m.where(), f"header_libs {name} is neither a header module of the tree nor jni_headers")
        for name in m.get("shared_libs", []):
            dep = tree.by_name.get(name)
            if name not in PLATFORM_LIBRARIES and (dep is None or dep.kind != "cc_library_shared"):
                faults.add(m.where(), f"shared_libs {name} is not a platform library "
                           f"({', '.join(sorted(PLATFORM_LIBRARIES))}) nor a module of the tree")


def check_layout(tree, faults):
    want = {Path(f) / "Android.bp" for f in BP_FOLDERS}
    have = set(tree.blueprints)
    for bp in sorted(want - have):
        faults.add(bp, "missing")
    for bp in sorted(have - want):
        faults.add(bp, "only the component folders and the root declare modules "
                   "(no test, stand-in or peer)")


def compare(faults, where, what, bp_items, cmake_items):
    bp_set, cm_set = set(bp_items), set(cmake_items)
    for item in sorted(cm_set - bp_set, key=str):
        faults.add(where, f"{what}: {item} is in CMake, not in Android.bp")
    for item in sorted(bp_set - cm_set, key=str):
        faults.add(where, f"{what}: {item} is in Android.bp, not in CMake")


def module_file(m):
    if m.kind == "cc_library_static":
        return f"{m.name}.a"
    if m.kind == "cc_library_shared":
        return f"{m.name}.so"
    return m.get("stem", m.name)


def check_against_cmake(tree, cmake, faults):
    modules = {module_file(m): m for m in tree.built()}
    root = tree.root
    for file_name, m in sorted(modules.items()):
        targets = [t for t in cmake.by_file(file_name) if cmake.in_folder(t, COMPONENTS)]
        if len(targets) != 1:
            faults.add(m.where(), f"{len(targets)} CMake targets build {file_name} in the component folders")
            continue
        t = targets[0]
        where = f"{m.name} (CMake {t['name']})"
        want_type = {"cc_library_static": "STATIC_LIBRARY", "cc_library_shared": "SHARED_LIBRARY",
                     "cc_binary": "EXECUTABLE"}[m.kind]
        if t["type"] != want_type:
            faults.add(where, f"is a {m.kind}, CMake builds a {t['type']}")
        sources, statics, groups = cmake_view(cmake, t, set(modules))

        bp_sources = expand_srcs(m, root)
        compare(faults, where, "source", bp_sources, sources)
        if len(set(bp_sources)) != len(bp_sources):
            faults.add(where, "a source is listed twice")
        bp_statics = [module_file(d) for d in static_closure(tree, m)]
        compare(faults, where, "static library", bp_statics, statics)

        flags = m.get("cflags", []) + m.get("cppflags", [])
        cm_defines = set()
        cm_flags = set()
        cm_std = set()
        for _, g in groups:
            cm_defines |= {d["define"] for d in g.get("defines", []) if significant_define(d["define"])}
            for frag in g.get("compileCommandFragments", []):
                for flag in shlex.split(frag["fragment"]):
                    if flag.startswith("-std="):
                        cm_std.add(flag[5:])
                    elif significant_compile_flag(flag):
                        cm_flags.add(flag)
            cm_flags |= {"-D" + d["define"] for d in g.get("defines", []) if d["define"].startswith("_FORTIFY")}
        compare(faults, where, "definition",
                {d for d in defines_of(flags) if significant_define(d)}, cm_defines)
        for flag in sorted(cm_flags - set(flags)):
            faults.add(where, f"compile flag {flag} of CMake is missing from cflags/cppflags")
        for std in sorted(cm_std):
            if m.get("cpp_std") != std:
                faults.add(where, f"cpp_std is {m.get('cpp_std')!r}, CMake compiles with -std={std}")
        ldflags = set(m.get("ldflags", []))
        for frag in t.get("link", {}).get("commandFragments", []):
            if frag.get("role") != "flags":
                continue
            for flag in shlex.split(frag["fragment"]):
                if significant_link_flag(flag) and flag not in ldflags:
                    faults.add(where, f"link flag {flag} of CMake is missing from ldflags")

        needed_file = cmake.file_of(t, ".needed.txt")
        if m.kind != "cc_library_static":
            if not needed_file.exists():
                faults.add(where, f"no NEEDED list {needed_file} (tramix_needed) to compare shared_libs with")
            else:
                shared = set(m.get("shared_libs", []))
                for entry in needed_file.read_text().split():
                    lib = library_name(entry)
                    if lib in IMPLICIT_LIBRARIES or lib in IN_DEVICE_LIBC or lib.startswith("ld-"):
                        continue
                    if lib not in shared:
                        faults.add(where, f"NEEDED {entry} is not covered by shared_libs {sorted(shared)}")

    # Every deliverable CMake builds from the component folders has a module.
    for t in cmake.targets.values():
        if t["type"] in ("SHARED_LIBRARY", "EXECUTABLE") and cmake.in_folder(t, COMPONENTS):
            if t.get("nameOnDisk") not in modules:
                faults.add(f"CMake {t['name']}", f"{t.get('nameOnDisk')} has no Android.bp module")


def check_init_rc(tree, faults):
    root = tree.root
    binaries = [m for m in tree.built() if m.kind == "cc_binary"]
    for m in binaries:
        rcs = m.get("init_rc", [])
        if not rcs:
            faults.add(m.where(), "has no init_rc")
        path = install_path(m)
        for rc in rcs:
            f = root / m.dir / rc
            if not f.exists():
                continue  # reported with the paths
            services = rc_services(f.read_text())
            if not services:
                faults.add(f"{m.dir / rc}", "declares no service")
            for name, exe, line in services:
                if exe != path:
                    faults.add(f"{m.dir / rc}:{line}", f"service {name} runs {exe}, "
                               f"the build installs {m.name} as {path}")


def version_script_names(text):
    """The global names of a version script."""
    text = re.sub(r"/\*.*?\*/|#[^\n]*", "", text, flags=re.S)
    names = []
    for block in re.findall(r"global\s*:(.*?)(?:local\s*:|\})", text, flags=re.S):
        names += [n.strip() for n in block.split(";") if n.strip()]
    return names


def write_version_script(path, names, source):
    lines = [f"/* The names {source} exports: generated from its CMake export list by",
             "   tools/android_tree.py maps BUILD --write; checked on every test run. */",
             "{", "  global:"]
    lines += [f"    {n};" for n in names]
    lines += ["  local: *;", "};", ""]
    path.write_text("\n".join(lines))


def check_maps(tree, cmake, faults, write=False):
    for m in tree.built():
        if m.kind != "cc_library_shared":
            continue
        targets = [t for t in cmake.by_file(module_file(m)) if cmake.in_folder(t, COMPONENTS)]
        if len(targets) != 1:
            continue  # reported by check
        exports = cmake.file_of(targets[0], ".exports.txt")
        script = m.get("version_script")
        if not exports.exists():
            faults.add(m.where(), f"CMake has no export list {exports} (tramix_exports)")
            continue
        want = [line.split()[0] for line in exports.read_text().splitlines() if line.strip()]
        if not script:
            faults.add(m.where(), "has no version_script")
            continue
        path = tree.root / m.dir / script
        if write:
            write_version_script(path, want, m.name)
            print(f"wrote {path.relative_to(tree.root)} ({len(want)} names)")
            continue
        have = version_script_names(path.read_text()) if path.exists() else []
        if set(have) != set(want):
            for n in sorted(set(want) - set(have)):
                faults.add(f"{m.dir / script}", f"lacks {n} of the CMake export list")
            for n in sorted(set(have) - set(want)):
                faults.add(f"{m.dir / script}", f"has {n}, which the CMake export list has not")
            faults.add(f"{m.dir / script}", "regenerate: python3 tools/android_tree.py maps BUILD --write")


def cmd_check(args):
    faults = Faults()
    tree = Tree(REPO, faults)
    cmake = CMake(args.build)
    check_layout(tree, faults)
    check_paths(tree, faults)
    check_references(tree, faults)
    check_against_cmake(tree, cmake, faults)
    check_maps(tree, cmake, faults)
    check_init_rc(tree, faults)
    built = tree.built()
    print(f"Android.bp: {len(tree.blueprints)} files, {len(built)} modules built "
          f"({', '.join(m.name for m in built)})")
    return faults.report("Android.bp against CMake")


def cmd_maps(args):
    faults = Faults()
    tree = Tree(REPO, faults)
    check_maps(tree, CMake(args.build), faults, write=args.write)
    return faults.report("version scripts")


# ------------------------------------------------------- include folders


def include_dirs(tree, cmake, m, work):
    """-I folders for compiling m's sources as the platform's build would:
    Debian's real <android/log.h> first (when m uses liblog), the module's own
    folder and include folders, those its static libraries export, its
    header libraries, and for each platform library in shared_libs only that
    library's header folders of platform/include (through a folder of links
    per module, so a header of a library the module does not name is not
    found)."""
    root = tree.root
    out = []
    shared = m.get("shared_libs", [])
    for d in static_closure(tree, m):
        shared = shared + [s for s in d.get("shared_libs", []) if s not in shared]
    if "liblog" in shared:
        out.append(REAL_LOG_INCLUDE)
    if m.get("include_build_directory", True):
        out.append(root / m.dir)
    out += [root / m.dir / d for d in m.get("local_include_dirs", []) + m.get("export_include_dirs", [])]
    for d in static_closure(tree, m):
        out += [root / d.dir / e for e in d.get("export_include_dirs", [])]
    for name in m.get("header_libs", []):
        if name == "jni_headers":
            out += [Path(cmake.cache["JAVA_INCLUDE_PATH"]), Path(cmake.cache["JAVA_INCLUDE_PATH2"])]
        elif name in tree.by_name:
            h = tree.by_name[name]
            out += [root / h.dir / e for e in h.get("export_include_dirs", [])]
    links = Path(work) / "platform-headers" / m.name
    if links.exists():
        shutil.rmtree(links)
    links.mkdir(parents=True)
    for lib in shared:
        for sub in PLATFORM_LIBRARIES.get(lib, []):
            if sub != "android":
                (links / sub).symlink_to(root / "platform/include" / sub)
    out.append(links)
    return out


def module_flags(m):
    return m.get("cflags", []), m.get("cppflags", []) + [f"-std={m.get('cpp_std', 'c++17')}"]


# --------------------------------------------------------------- compile


def cmd_compile(args):
    """Compiles (to nothing) every source of every module of the component
    folders for the target, with the module's flags and -Werror, against
    Debian's real <android/log.h>. A full compile, not -fsyntax-only: GCC
    finds some warnings (an ignored result that the fortified C library
    marks) only past the syntax."""
    faults = Faults()
    tree = Tree(REPO, faults)
    cmake = CMake(args.build)
    work = Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    cxx = f"{ARM_TRIPLET}-g++"
    jobs = []
    for m in tree.built():
        if m.dir.parts[0] not in COMPONENTS:
            continue
        includes = include_dirs(tree, cmake, m, work)
        cflags, cppflags = module_flags(m)
        for src in expand_srcs(m, tree.root):
            dep = work / "deps" / m.name / (str(src).replace("/", "_") + ".d")
            dep.parent.mkdir(parents=True, exist_ok=True)
            # -O2: the C library fortifies its calls only when optimising.
            cmd = ["nice", cxx, "-c", "-o", "/dev/null", "-O2", *ARM_FLAGS, *ARM_CXX_FLAGS, *cflags, *cppflags,
                   *[f"-I{d}" for d in includes], "-MD", "-MF", str(dep), "-MT", "x",
                   str(tree.root / src)]
            jobs.append((m, src, cmd, dep))

    def run(job):
        m, src, cmd, dep = job
        r = subprocess.run(cmd, capture_output=True, text=True)
        return job, r

    real_log = REAL_LOG_INCLUDE / "android/log.h"
    own_log = (tree.root / "platform/include/android/log.h").resolve()
    using_real = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for (m, src, cmd, dep), r in pool.map(run, jobs):
            if r.returncode != 0:
                faults.add(f"{m.name} {src}", "does not compile:\n" + r.stderr.rstrip() +
                           "\n    command: " + shlex.join(cmd))
                continue
            headers = {Path(p).resolve() for p in dep.read_text().replace("\\\n", " ").split()[1:]}
            if own_log in headers:
                faults.add(f"{m.name} {src}", f"took {own_log}, not Debian's {real_log}")
            if real_log.resolve() in headers:
                using_real += 1
    print(f"compile: {len(jobs)} sources of {len(tree.built())} modules "
          f"({cxx}, -Werror), {using_real} of them through {real_log}")
    if using_real == 0:
        faults.add("compile", f"no source took {real_log}: the real header is not in use")
    return faults.report("product sources against the real <android/log.h>")


# ----------------------------------------------------------------- smoke


def multiarch(arch):
    return subprocess.run(["dpkg-architecture", "-a", arch, "-qDEB_HOST_MULTIARCH"], capture_output=True,
                          text=True, check=True, env={**os.environ, "DEB_HOST_ARCH": arch}).stdout.strip()


def bp_value(value, indent):
    pad = "    " * indent
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return json.dumps(value)
    if isinstance(value, list):
        if not value:
            return "[]"
        return "[\n" + "".join(f"{pad}    {bp_value(v, indent + 1)},\n" for v in value) + f"{pad}]"
    raise TypeError(value)


def bp_module(kind, props):
    body = "".join(f"    {k}: {bp_value(v, 1)},\n" for k, v in props.items())
    return f"{kind} {{\n{body}}}\n\n"


def flattened_tree(tree, cmake, work, arch):
    """One Android.bp for mini-soong with what it cannot do done ahead: every
    property of the defaults merged into the module, the sources in the
    module itself (globs expanded, absolute paths), the C++ standard, the
    include folders (its own, its static libraries', its header libraries')
    and the version script as flags, and the platform libraries that the
    target architecture lacks as modules built from our stand-ins."""
    root = tree.root
    libdir = Path("/usr/lib") / multiarch(arch)
    text = ""
    wanted_shared = []
    deliverables = []
    for m in tree.built():
        includes = include_dirs(tree, cmake, m, work)
        cflags, cppflags = module_flags(m)
        props = {"name": m.name,
                 "srcs": [str(root / s) for s in expand_srcs(m, root)],
                 "cflags": cflags + [f"-I{d}" for d in includes],
                 "cppflags": cppflags,
                 "ldflags": m.get("ldflags", [])}
        if m.get("version_script"):
            props["ldflags"] = props["ldflags"] + [f"-Wl,--version-script={root / m.dir / m.get('version_script')}"]
        shared = list(m.get("shared_libs", []))
        if m.kind != "cc_library_static":
            t = next(t for t in cmake.by_file(module_file(m)) if cmake.in_folder(t, COMPONENTS))
            needed = cmake.file_of(t, ".needed.txt")
            for entry in needed.read_text().split() if needed.exists() else []:
                if library_name(entry) in IN_DEVICE_LIBC and library_name(entry) not in shared:
                    shared.append(library_name(entry))
            deliverables.append((m, t))
        for prop in ("static_libs", "whole_static_libs"):
            if m.get(prop):
                props[prop] = m.get(prop)
        if shared:
            props["shared_libs"] = shared
        wanted_shared += [s for s in shared if s not in wanted_shared]
        if m.kind == "cc_binary":
            # mini-soong writes no make variables for a binary: a defaults
            # module of the same name writes them.
            text += bp_module("cc_defaults", {**props, "ldflags": props["ldflags"] + ["-L."]})
        text += bp_module(m.kind, props)

    # Platform libraries the target lacks, from the stand-ins' CMake targets.
    done = set()
    while wanted_shared:
        lib = wanted_shared.pop(0)
        if lib in done or lib in tree.by_name:
            continue
        done.add(lib)
        if (libdir / f"{lib}.so").exists() or (libdir / "android" / f"{lib}.so").exists():
            continue
        targets = [t for t in cmake.by_file(f"{lib}.so") if cmake.in_folder(t, ["platform"])]
        if not targets:
            raise SystemExit(f"android_tree: no {lib}.so for {arch} and no stand-in for it")
        t = targets[0]
        flags, includes = [], []
        for g in cmake.compile_groups(t):
            for frag in g.get("compileCommandFragments", []):
                flags += [f for f in shlex.split(frag["fragment"])
                          if f not in flags and not f.startswith(("-O", "-g", "-std=", "-fPI", "-DNDEBUG"))]
            flags += [f"-D{d['define']}" for d in g.get("defines", []) if f"-D{d['define']}" not in flags]
            includes += [i["path"] for i in g.get("includes", []) if i["path"] not in includes]
        deps = [d["nameOnDisk"][:-3] for d in cmake.deps(t) if d["type"] == "SHARED_LIBRARY"]
        props = {"name": lib, "srcs": [str(cmake.source / s) for s in cmake.compiled(t)],
                 "cflags": flags + [f"-I{i}" for i in includes], "cppflags": ["-std=c++20"]}
        if deps:
            props["shared_libs"] = deps
            wanted_shared += deps
        text += bp_module("cc_library_shared", props)
    return text, deliverables


def cmd_smoke(args):
    faults = Faults()
    tree = Tree(REPO, faults)
    cmake = CMake(args.build)
    work = Path(args.work).resolve()
    if work.exists():
        shutil.rmtree(work)
    flat = work / "tree"
    flat.mkdir(parents=True)
    text, deliverables = flattened_tree(tree, cmake, work, args.arch)
    (flat / "Android.bp").write_text(text)
    arch_env = {"DEB_HOST_ARCH": args.arch, "DEB_HOST_MULTIARCH": multiarch(args.arch)}
    r = subprocess.run(["mini-soong", "Android.bp", "Makefile"], cwd=flat, capture_output=True, text=True,
                       env={**os.environ, **arch_env})
    # It warns of what it does not know and goes on without it.
    if r.returncode != 0 or "WARNING" in r.stderr:
        faults.add("mini-soong", f"failed on {flat / 'Android.bp'}:\n{r.stdout}{r.stderr}")
        return faults.report("mini-soong smoke build")
    # Static libraries are no make prerequisites of what links them: they
    # come first among the goals.
    goals = [m.name + ".a" for m in tree.built() if m.kind == "cc_library_static"]
    goals += [f"{m.name}.so" if m.kind == "cc_library_shared" else m.name for m, t in deliverables]
    # mini-soong drops -Werror from the files, and its Makefile takes the
    # build flags from dpkg-buildflags: set them there, the target's, the
    # warnings as errors, optimising (the fortified calls need it).
    env = {**os.environ, **arch_env, "CC": f"{ARM_TRIPLET}-gcc",
           "DEB_CFLAGS_SET": " ".join(["-O2", "-Werror", *ARM_FLAGS]),
           "DEB_CXXFLAGS_SET": " ".join(["-O2", "-Werror", *ARM_FLAGS, *ARM_CXX_FLAGS]),
           "DEB_CPPFLAGS_SET": "", "DEB_LDFLAGS_SET": ""}
    r = subprocess.run(["nice", "make", "-j1", *goals], cwd=flat, capture_output=True, text=True, env=env)
    (work / "make.log").write_text(r.stdout + r.stderr)
    if r.returncode != 0:
        faults.add("mini-soong", f"make failed (log {work / 'make.log'}):\n" + "\n".join(
            (r.stdout + r.stderr).splitlines()[-30:]))
        return faults.report("mini-soong smoke build")
    nm = f"{ARM_TRIPLET}-nm"
    checked = 0
    for m, t in deliverables:
        # mini-soong gives every shared library a version suffix.
        pattern = f"{m.name}.so.*" if m.kind == "cc_library_shared" else m.name
        files = [p for p in flat.glob(pattern) if not p.is_symlink()]
        if len(files) != 1:
            faults.add(m.name, f"mini-soong built {len(files)} files {pattern}")
            continue
        elf = subprocess.run([f"{ARM_TRIPLET}-readelf", "-hd", str(files[0])], capture_output=True,
                             text=True).stdout
        if not re.search(r"Machine:\s+ARM$", elf, flags=re.M):
            faults.add(m.name, f"{files[0].name} is not for 32-bit ARM")
        # What the file built from the Android.bp needs, its shared_libs
        # cover (the host's stand-in for the device C library's part aside).
        for entry in re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", elf):
            lib = library_name(entry)
            if lib not in IMPLICIT_LIBRARIES | IN_DEVICE_LIBC and not lib.startswith("ld-") \
                    and lib not in m.get("shared_libs", []):
                faults.add(m.name, f"{files[0].name} needs {entry}, which shared_libs does not name")
        if m.kind != "cc_library_shared":
            continue
        exports = cmake.file_of(t, ".exports.txt")
        r = subprocess.run(["cmake", f"-DNM={nm}", f"-DLIBRARY={files[0]}", f"-DNAMES_FILE={exports}", "-P",
                            str(REPO / "cmake/check-exports.cmake")], capture_output=True, text=True)
        out = (r.stdout + r.stderr).strip()
        print(f"  {out.removeprefix('-- ')}")
        if r.returncode != 0:
            faults.add(m.name, "exported names differ from the export list")
        checked += 1
    print(f"mini-soong ({args.arch}): built {', '.join(goals)}; exports of {checked} libraries compared")
    return faults.report("mini-soong smoke build")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("check")
    p.add_argument("build")
    p.set_defaults(run=cmd_check)
    p = sub.add_parser("maps")
    p.add_argument("build")
    p.add_argument("--write", action="store_true", help="write the version scripts from the CMake lists")
    p.set_defaults(run=cmd_maps)
    p = sub.add_parser("compile")
    p.add_argument("build")
    p.add_argument("work")
    p.add_argument("--jobs", type=int, default=2)
    p.set_defaults(run=cmd_compile)
    p = sub.add_parser("smoke")
    p.add_argument("build")
    p.add_argument("work")
    p.add_argument("--arch", default="armhf")
    p.set_defaults(run=cmd_smoke)
    args = parser.parse_args()
    sys.exit(args.run(args))


if __name__ == "__main__":
    main()
