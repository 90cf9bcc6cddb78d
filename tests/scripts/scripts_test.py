#!/usr/bin/env python3
"""scripts/run and scripts/setup as a newcomer meets them, on a copy of the
tree: the build is a stand-in, the program a script that says what it was
given, and the package tools stand-ins on PATH that play a busy machine."""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]


def write(path: Path, text: str, executable: bool = False) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    if executable:
        path.chmod(0o755)
    return path


class ScriptTree(unittest.TestCase):
    """A copy of scripts/ in a scratch tree with a staged stand-in program."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="scripts test."))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.tree = self.scratch / "tree"
        shutil.copytree(SOURCE / "scripts", self.tree / "scripts")
        # The build is done already.
        write(self.tree / "scripts/build", "#!/bin/sh\nexit 0\n", executable=True)
        stage = self.tree / "build/Tunemill"
        write(stage / "Jukecrate/codec.dll", "codec")
        write(stage / "Tunemill.exe", """#!/bin/sh
echo "program: started"
echo "program: a warning of its own" >&2
echo "runtime=$XDG_RUNTIME_DIR" > "$(dirname "$0")/seen"
echo "bus=$DBUS_SESSION_BUS_ADDRESS" >> "$(dirname "$0")/seen"
""", executable=True)
        self.bin = self.scratch / "bin"
        self.bin.mkdir()
        self.home = self.scratch / "home"
        self.home.mkdir()

    def env(self, **extra):
        env = {"PATH": f"{self.bin}:{os.environ['PATH']}", "HOME": str(self.home),
               "LANG": "C.UTF-8", "DISPLAY": ":97"}
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def run_script(self, name, env, timeout=120):
        return subprocess.run([str(self.tree / "scripts" / name)], env=env, capture_output=True,
                              text=True, timeout=timeout)

    def seen(self):
        lines = (self.tree / "build/Tunemill/seen").read_text().splitlines()
        return dict(line.split("=", 1) for line in lines)


class Run(ScriptTree):
    def test_without_any_home_folder_it_stops_with_a_message(self):
        # An account without a home; any folder made is logged, and none
        # may be made at the file system's root.
        write(self.bin / "getent", "#!/bin/sh\nexit 2\n", executable=True)
        made = self.scratch / "made"
        write(self.bin / "mkdir", f"""#!/bin/sh
for a; do echo "$a" >> "{made}"; done
for a; do case "$a" in /.local*) echo "mkdir: refused $a" >&2; exit 1;; esac; done
exec /bin/mkdir "$@"
""", executable=True)
        # A relative HOME counts as unset, as it does for the program.
        for home in (None, "", "relative/home"):
            with self.subTest(HOME=home):
                result = self.run_script("run", self.env(HOME=home))
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("run: no home folder is known", result.stderr)
                self.assertNotIn("program: started", result.stdout)
                folders = made.read_text().split() if made.exists() else []
                self.assertFalse([f for f in folders if f.startswith("/.local")], folders)
        # A folder named outright needs no home.
        windir = self.scratch / "windows"
        result = self.run_script("run", self.env(HOME=None, TUNEMILL_WINDIR=str(windir),
                                                 DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue((windir / "system/codec.dll").exists())

    def test_a_plain_shell_gets_a_private_runtime_folder_and_a_quiet_bus(self):
        # The bus daemon warns on start as it does for a plain user.
        daemon = shutil.which("dbus-daemon")
        if not daemon:
            self.skipTest("no dbus-daemon")
        write(self.bin / "dbus-daemon", f"""#!/bin/sh
echo "dbus-daemon[1]: Failed to set fd limit to 65536: Operation not permitted" >&2
exec {daemon} "$@"
""", executable=True)
        result = self.run_script("run", self.env(XDG_RUNTIME_DIR=None, DBUS_SESSION_BUS_ADDRESS=None))
        self.assertEqual(result.returncode, 0, result.stderr)
        # The program's own output passes; the daemon's does not.
        self.assertIn("program: started", result.stdout)
        self.assertIn("program: a warning of its own", result.stderr)
        self.assertNotIn("fd limit", result.stdout + result.stderr)
        seen = self.seen()
        runtime = Path(seen["runtime"])
        self.assertTrue(seen["runtime"], "no runtime folder given")
        info = runtime.lstat()
        self.assertTrue(stat.S_ISDIR(info.st_mode))
        self.assertEqual(info.st_uid, os.getuid())
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o700)
        self.assertTrue(seen["bus"].startswith("unix:"), seen["bus"])

        # One that is there already and someone else's to read is refused.
        if runtime.parent == Path("/tmp") and not runtime.is_symlink():
            runtime.chmod(0o755)
            try:
                result = self.run_script("run", self.env(XDG_RUNTIME_DIR=None, DBUS_SESSION_BUS_ADDRESS=None))
            finally:
                runtime.chmod(0o700)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("is not a private folder of this user", result.stderr)

        # A runtime folder the session has is kept.
        own = self.scratch / "session runtime"
        own.mkdir(mode=0o700)
        result = self.run_script("run", self.env(XDG_RUNTIME_DIR=str(own), DBUS_SESSION_BUS_ADDRESS="unix:path=/x"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.seen(), {"runtime": str(own), "bus": "unix:path=/x"})


class Setup(ScriptTree):
    LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"

    def setUp(self):
        super().setUp()
        # Nothing is installed; sudo passes through; waiting costs no time.
        write(self.bin / "dpkg-query", "#!/bin/sh\nexit 1\n", executable=True)
        write(self.bin / "sudo", '#!/bin/sh\nexec "$@"\n', executable=True)
        self.slept = self.scratch / "slept"
        write(self.bin / "sleep", f'#!/bin/sh\necho "$1" >> "{self.slept}"\n', executable=True)
        self.calls = self.scratch / "apt calls"

    def apt_get(self, failures: int, error: str):
        """apt-get fails its first `failures` runs with `error`."""
        write(self.bin / "apt-get", f"""#!/bin/sh
echo "$*" >> "{self.calls}"
n=$(wc -l < "{self.calls}")
if [ "$n" -le {failures} ]; then echo "{error}" >&2; exit 100; fi
exit 0
""", executable=True)

    def calls_made(self):
        return self.calls.read_text().splitlines() if self.calls.exists() else []

    def test_it_waits_for_another_package_run_and_says_so(self):
        self.apt_get(3, self.LOCKED)
        result = self.run_script("setup", self.env())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.count("setup: another package run holds the package lock; "
                                             "waiting for it (at most 600 s)"), 1, result.stderr)
        self.assertNotIn("Could not get lock", result.stderr)
        calls = self.calls_made()
        self.assertEqual(len(calls), 5, calls)
        self.assertTrue(all("-o DPkg::Lock::Timeout=" in c for c in calls), calls)
        self.assertTrue(calls[-1].split().count("install") == 1, calls)

    def test_the_wait_is_bounded_and_other_errors_stop_at_once(self):
        self.apt_get(10**6, self.LOCKED)
        result = self.run_script("setup", self.env())
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("the package lock was not free after 600 s", result.stderr)
        self.assertIn("Could not get lock", result.stderr)
        waited = sum(int(s) for s in self.slept.read_text().split())
        self.assertLessEqual(waited, 600)

        self.calls.unlink()
        self.slept.unlink()
        self.apt_get(1, "E: Unable to locate package xvfb")
        result = self.run_script("setup", self.env())
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Unable to locate package", result.stderr)
        self.assertNotIn("waiting", result.stderr)
        self.assertEqual(len(self.calls_made()), 1)
        self.assertFalse(self.slept.exists())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, default=SOURCE)
    args, rest = parser.parse_known_args()
    SOURCE = args.source.resolve()
    unittest.main(argv=[sys.argv[0]] + rest)
