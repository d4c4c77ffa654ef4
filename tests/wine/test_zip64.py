"""A self-extractor past 4 GiB under Wine: the stub passes over a stored
entry of 4300 MiB that the user declines to overwrite, so it seeks its own
file beyond 4 GiB, extracts a small file that lies there, and on the 64-bit
stub writes a file of 4300 MiB from a Deflate entry (its output passes
4 GiB). Inflating 4300 MiB under the emulator takes far too long, so the
product stub does the seek and the small file alone.

Timings here: x64 about N s, x86 about N s (most of it making the archive)."""
import os
import sys
import time
import zipfile
import zlib

import winehelp as wh
from winehelp import IDNO

BIG = 4300 << 20
CHUNK = bytes(16 << 20)
SMALL = b"Past the four-gigabyte mark.\r\n" * 50
KEPT = b"an older file that the run must leave alone"
STAMP = (2010, 1, 2, 3, 4, 6)


def zeros_crc(size):
    crc = 0
    for _ in range(size // len(CHUNK)):
        crc = zlib.crc32(CHUNK, crc)
    return zlib.crc32(CHUNK[:size % len(CHUNK)], crc)


def file_crc(path):
    crc = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(len(CHUNK))
            if not block:
                return crc
            crc = zlib.crc32(block, crc)


class Zip64Test(wh.WineTestCase):

    def source_zip(self, path, deflated_big):
        """Python's zipfile writes the entries: zeros fed in chunks, never
        read from a file."""
        with zipfile.ZipFile(path, "w") as z:
            def zeros(name, method):
                info = zipfile.ZipInfo(name, STAMP)
                info.compress_type = method
                with z.open(info, "w", force_zip64=True) as out:
                    for _ in range(BIG // len(CHUNK)):
                        out.write(CHUNK)
                    out.write(CHUNK[:BIG % len(CHUNK)])
            zeros("skip.bin", zipfile.ZIP_STORED)
            z.writestr(zipfile.ZipInfo("far/small.txt", STAMP), SMALL)
            if deflated_big:
                zeros("zeros.bin", zipfile.ZIP_DEFLATED)

    def test_entries_past_4_gib_skipped_read_and_written(self):
        deflated_big = self.ARCH == "x64"
        started = time.time()
        source = self.path("source.zip")
        self.source_zip(source, deflated_big)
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
        names = {"far", "skip.bin"} | ({"zeros.bin"} if deflated_big else set())
        self.assertEqual(set(os.listdir(out)), names)
        if deflated_big:
            written = os.path.join(out, "zeros.bin")
            self.assertEqual(os.path.getsize(written), BIG)
            self.assertEqual(file_crc(written), zeros_crc(BIG))
        sys.stderr.write("\n%s: archive made in %.0f s, run in %.0f s, checked in %.0f s\n"
                         % (self.ARCH, made - started, ran - made, time.time() - ran))
