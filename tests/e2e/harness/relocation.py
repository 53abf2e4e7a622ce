"""A throwaway root for the disk-image relocation: its own /Volumes and
/Applications beside bind mounts of the system folders, entered through a
private mount namespace and chroot, so the machine's own root folders are
never touched. Recorders for osascript, ditto, open and hdiutil that answer
the way a scenario needs."""

import os
import shutil

# Top-level folders the program and its children need inside the root.
_SYSTEM = ("usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "etc", "var", "run", "opt",
           "dev", "proc", "sys", "tmp")
_RECURSIVE = ("dev", "proc", "sys")

# $1 mount, $2 chroot, $3 root, $4 executable inside the root, then "bind:PATH" or
# "rbind:PATH" entries. /tmp comes first and is bound alone (not recursively), as the
# root itself may lie under it.
_ENTER = r"""
set -e
mount=$1 chroot=$2 root=$3 exe=$4
shift 4
for m in "$@"; do
  kind=${m%%:*} path=${m#*:}
  if [ "$kind" = rbind ]; then "$mount" --rbind "$path" "$root$path"; else "$mount" --bind "$path" "$root$path"; fi
done
cd "$root$HOME"
exec "$chroot" "$root" "$exe"
"""

# Anything a recorder prints goes out before its call is logged: once the log shows the
# call, its output has reached wherever its streams lead.
_RECORDER = """#!/usr/bin/python3
import json, os, sys, time
{pre}
rec = {{"prog": {name!r}, "argv": sys.argv[1:], "cwd": os.getcwd(), "t": time.time()}}
fd = os.open({log!r}, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
os.write(fd, (json.dumps(rec, ensure_ascii=False) + "\\n").encode())
os.close(fd)
{body}
"""

ANSWER_MOVE = "Sposta in Applicazioni"
ANSWER_CONTINUE = "Continua comunque"

# What each recorder does after logging.
_OSASCRIPT = """
script = sys.argv[2] if len(sys.argv) > 2 else ""
button = {answer!r} if "Sposta in Applicazioni" in script else "OK"
sys.stdout.write("button returned:" + button + "\\n")
sys.stderr.write("osascript noise\\n")
"""

# ditto SRC DST: DST is created and SRC's contents merged into it.
_DITTO_COPY = """
src, dst = sys.argv[1], sys.argv[2]
os.makedirs(dst, exist_ok=True)
os.execv("/bin/cp", ["cp", "-a", "--", src + "/.", dst])
"""
_DITTO_FAIL = """
sys.stderr.write("ditto: " + sys.argv[-1] + ": Permission denied\\n")
sys.exit(1)
"""

_PRINTS = """
os.write(1, b"{name}-out\\n")
os.write(2, b"{name}-err\\n")
"""


def install_recorders(desktop, answer=ANSWER_MOVE, ditto_ok=True, osascript=True):
    """Replaces the default recorders; osascript=False leaves none on PATH."""
    bodies = {
        "osascript": _OSASCRIPT.format(answer=answer) if osascript else None,
        "ditto": _DITTO_COPY if ditto_ok else _DITTO_FAIL,
        "open": "",
        "hdiutil": "",
    }
    for name, body in bodies.items():
        path = os.path.join(desktop.bindir, name)
        if os.path.lexists(path):
            os.remove(path)
        if body is None:
            continue
        with open(path, "w") as f:
            pre = _PRINTS.format(name=name) if name in ("open", "hdiutil") else ""
            f.write(_RECORDER.format(name=name, log=desktop.recorders.log, pre=pre, body=body))
        os.chmod(path, 0o755)


class Root:
    """A folder that becomes / for the program: host folders bound in, its own
    /Volumes and /Applications as plain folders that the test reads afterwards."""

    def __init__(self, desktop, program_exe):
        self.desktop = desktop
        self.program_exe = program_exe
        self.path = os.path.join(desktop.tmp, "root")
        os.makedirs(os.path.join(self.path, "Volumes"))
        os.makedirs(os.path.join(self.path, "Applications"))
        self.mounts = []
        for name in _SYSTEM:
            host = "/" + name
            inside = os.path.join(self.path, name)
            if os.path.islink(host):
                os.symlink(os.readlink(host), inside)
            elif os.path.isdir(host):
                os.makedirs(inside)
                kind = "rbind" if name in _RECURSIVE else "bind"
                self.mounts.append(f"{kind}:{host}")
        self.mounts.sort(key=lambda m: m != "bind:/tmp")
        # Folders of the test's world that /tmp does not already cover.
        for p in (desktop.tmp, desktop.rundir):
            if not _under(p, "/tmp"):
                os.makedirs(self.host(p), exist_ok=True)
                self.mounts.append(f"bind:{p}")

    def host(self, inside):
        """The host path of a path inside the root."""
        return os.path.join(self.path, inside.lstrip("/"))

    def place_bundle(self, bundle, exe_name="zentrova"):
        """Copies the built program into BUNDLE/Contents/MacOS (BUNDLE a path inside
        the root) with a resource beside it; answers the executable's path inside."""
        macos = os.path.join(self.host(bundle), "Contents", "MacOS")
        os.makedirs(macos)
        shutil.copy2(self.program_exe, os.path.join(macos, exe_name))
        res = os.path.join(self.host(bundle), "Contents", "Resources")
        os.makedirs(res)
        with open(os.path.join(res, "marker"), "w") as f:
            f.write(bundle)
        return os.path.join(bundle, "Contents", "MacOS", exe_name)

    def argv(self, exe_inside):
        """Launcher arguments: unshare is the program started, the real one runs chrooted."""
        return ["--mount", "--fork", "--", "/bin/sh", "-c", _ENTER, "sh", _tool("mount"), _tool("chroot"),
                self.path, exe_inside, *self.mounts]

    def applications(self):
        return sorted(os.listdir(self.host("/Applications")))


def _tool(name):
    path = shutil.which(name, path="/usr/sbin:/usr/bin:/sbin:/bin")
    assert path, f"{name} not found"
    return path


def _under(path, top):
    path = os.path.realpath(path)
    return path == top or path.startswith(top + "/")


def host_roots():
    """What the machine's own root holds of the folders the program writes to."""
    return {p: (os.path.lexists(p), os.listdir(p) if os.path.isdir(p) else None)
            for p in ("/Volumes", "/Applications")}


def log_text(desktop):
    try:
        with open(desktop.recorders.log, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""
