"""vsfx.exe in a build pipeline on Windows: its threads (the Win32 ones, not
the C++ library's) compress large files in chunks to the very bytes that
vsfx makes on Linux for every --jobs; no progress line in a log, the
summary line alone; a limit refused before any work."""
import os
import random
import shutil
import subprocess
import unittest

import test_citizen
import winehelp as wh

VSFX_EXE = test_citizen.VSFX_EXE
CHUNK = 2 << 20  # the creator's chunk size


def log_text(size, salt):
    lines, n = [], 0
    while n < size:
        line = "line %d of a build log\r\n" % (len(lines) * salt % 1000)
        lines.append(line)
        n += len(line)
    return "".join(lines).encode()[:size]


@unittest.skipUnless(os.environ.get("VSFX_WINDOWS_TOOL_BUILT", "1") == "1",
                     "vsfx.exe was left out of this build (no libdeflate source)")
class WindowsCreatorJobsTest(wh.WineTestCase):
    """An x86-64 program: under 64-bit Wine alone."""

    ON_STUBS = ("x64",)
    vsfx_exe = test_citizen.WindowsCreatorTest.vsfx_exe

    def source(self):
        """Files either side of a chunk, a large one that deflates and one
        that does not, small ones; drive D: of the prefix is their parent."""
        noise = random.Random(5)
        files = {"pack/logs/build.log": log_text(3 * CHUNK + 777, 7),
                 "pack/bin/tool.bin": bytes(noise.getrandbits(8) for _ in range(CHUNK + 5)),
                 "pack/exact.txt": log_text(CHUNK, 3),
                 "pack/empty.txt": b""}
        for i in range(20):
            files["pack/docs/page%02d.html" % i] = log_text(500 + 731 * i, i + 1)
        root = wh.write_tree(self.path("src"), files)
        for folder, _, names in os.walk(root):
            os.chmod(folder, 0o755)
            for name in names:
                os.chmod(os.path.join(folder, name), 0o644)
        os.symlink(root, os.path.join(self.prefix.path, "dosdevices", "d:"))
        return root

    def test_every_job_count_makes_the_linux_file(self):
        self.assertTrue(os.path.exists(VSFX_EXE), "not built: " + VSFX_EXE)
        root = self.source()
        stub = ["--stub", wh.STUBS["x64"]]
        linux = self.path("linux.exe")
        r = subprocess.run([wh.VSFX, "create", "-o", linux, "--verbose", "--jobs", "1"] + stub +
                           [os.path.join(root, "pack")], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(linux, "rb") as f:
            want = f.read()
        for jobs in (["--jobs", "1"], ["--jobs", "3"], []):
            with self.subTest(" ".join(jobs) or "default jobs"):
                target = os.path.join(root, "windows.exe")
                if os.path.exists(target):
                    os.remove(target)
                code, output = self.vsfx_exe("create", "-o", "D:\\windows.exe", "--verbose",
                                             "--stub", wh.win_path(wh.STUBS["x64"]), *jobs, "D:\\pack")
                self.assertEqual(code, 0, output)
                # The entry list and the summary line, the one vsfx gives but
                # for the time: no progress line in a file.
                listing, summary = output[:output.rfind("vsfx create: ")], output[output.rfind("vsfx create: "):]
                self.assertEqual(listing, r.stdout)
                self.assertRegex(summary, r"^vsfx create: \d+ files, .* in, .* out \(.* %\), [0-9.]+ s\n$")
                self.assertEqual(summary[:summary.rfind(", ")], r.stderr[:r.stderr.rfind(", ")])
                with open(target, "rb") as f:
                    self.assertTrue(f.read() == want, "vsfx.exe made another file than vsfx")
        # Made on Windows, it extracts there.
        out = self.path("out")
        self.launch(os.path.join(root, "windows.exe"), "-auto", wh.win_path(out))
        self.assert_exits_without_window()
        self.assertEqual(wh.read_tree(out), wh.read_tree(os.path.join(root, "pack")))

    def test_limit_refused_before_any_work(self):
        root = self.source()
        # Sparse: 4 GiB that nobody reads, which a spanned set cannot hold.
        with open(os.path.join(root, "pack", "huge.bin"), "wb") as f:
            f.truncate(1 << 32)
        code, output = self.vsfx_exe("create", "-o", "D:\\refused.exe", "--verbose",
                                     "--span-size", "100000000", "--span-dir", "D:\\span",
                                     "--stub", wh.win_path(wh.STUBS["x64"]), "D:\\pack")
        self.assertEqual(code, 1, output)
        self.assertEqual(output, "vsfx create: D:\\pack\\huge.bin is 4 GiB or larger (stored, with its encryption); "
                                 "a spanned set cannot hold that (it would need ZIP64): make one file without "
                                 "--span-size, or several smaller sets\n")
        self.assertEqual(sorted(os.listdir(root)), ["pack"])


if __name__ == "__main__":
    unittest.main()
