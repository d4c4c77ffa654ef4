"""A self-extractor past 4 GiB under Wine: the stub passes over a stored
entry of 4300 MiB that the user declines to overwrite, so it seeks its own
file beyond 4 GiB, and extracts a small file that lies there.

Writing a file past 4 GiB is left to the host tests (vsfx run, the same
engine): through Wine the stub writes a few MB a second on a busy machine of
two cores, so a file of 4300 MiB took over ten minutes on the 64-bit stub.
As it is, about three minutes on each stub, most of them making the
archive."""
import os
import sys
import time
import zipfile

import winehelp as wh
from winehelp import IDNO

BIG = 4300 << 20
CHUNK = bytes(16 << 20)
SMALL = b"Past the four-gigabyte mark.\r\n" * 50
KEPT = b"an older file that the run must leave alone"
STAMP = (2010, 1, 2, 3, 4, 6)


class Zip64Test(wh.WineTestCase):

    def source_zip(self, path):
        """Python's zipfile writes the entries, the zeros fed in pieces."""
        with zipfile.ZipFile(path, "w") as z:
            with z.open(zipfile.ZipInfo("skip.bin", STAMP), "w", force_zip64=True) as out:
                for _ in range(BIG // len(CHUNK)):
                    out.write(CHUNK)
                out.write(CHUNK[:BIG % len(CHUNK)])
            z.writestr(zipfile.ZipInfo("far/small.txt", STAMP), SMALL)

    def test_an_entry_past_4_gib_after_a_skipped_one(self):
        started = time.time()
        source = self.path("source.zip")
        self.source_zip(source)
        exe = wh.make_sfx(self.path("big.exe"), [source], "--from-zip")
        os.remove(source)
        self.assertGreater(os.path.getsize(exe), 4 << 30)
        out = self.path("out")
        os.makedirs(out)
        kept = os.path.join(out, "skip.bin")
        with open(kept, "wb") as f:
            f.write(KEPT)
            f.truncate(BIG)
        made = time.time()

        self.launch(exe, "-auto", wh.win_path(out))
        box = self.box("File %s\\skip.bin already exists.  Overwrite file?" % wh.win_path(out))
        self.answer(box, IDNO)
        self.assert_exits_without_window(timeout=600)
        ran = time.time()

        self.assertEqual(os.path.getsize(kept), BIG)
        with open(kept, "rb") as f:
            self.assertEqual(f.read(len(KEPT)), KEPT)
        with open(os.path.join(out, "far", "small.txt"), "rb") as f:
            self.assertEqual(f.read(), SMALL)
        self.assertEqual(sorted(os.listdir(out)), ["far", "skip.bin"])
        sys.stderr.write("\n%s: archive made in %.0f s, run in %.0f s\n" % (self.ARCH, made - started, ran - made))
