"""File times across daylight saving: the stub under Wine and `vsfx run` on
the host, both in a zone with summer time, unzip entries dated in winter and
in summer. The user expects each file's time to be the entry's date and time
as the local time of that date, whatever the season of the day of the run."""
import datetime
import os
import subprocess
import unittest
import zipfile
from zoneinfo import ZoneInfo

import winehelp as wh

ZONE = "Europe/Berlin"
# Entry name: its DOS date and time (local). None falls inside a changeover
# hour, where a local time is missing or ambiguous.
ENTRIES = {
    "winter.txt": (2024, 1, 15, 9, 20, 10),
    "summer.txt": (2024, 7, 15, 14, 30, 0),
    "eve-of-summer-time.txt": (2024, 3, 30, 12, 0, 0),
    "first-summer-day.txt": (2024, 3, 31, 12, 0, 0),
    "last-summer-day.txt": (2024, 10, 26, 23, 58, 58),
    "sub/winter-again.txt": (2024, 10, 27, 12, 0, 2),
}


def expected_times():
    """{name: UTC seconds} of the entries' local times in ZONE."""
    zone = ZoneInfo(ZONE)
    return {name: int(datetime.datetime(*when, tzinfo=zone).timestamp()) for name, when in ENTRIES.items()}


def make_dated_sfx(folder):
    """A self-extractor whose entries carry the DOS times of ENTRIES; the
    archive is written with zipfile so the times are exactly these."""
    archive = os.path.join(folder, "dated.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, when in ENTRIES.items():
            z.writestr(zipfile.ZipInfo(name, date_time=when), ("dated %s\r\n" % name).encode() * 20)
    return wh.make_sfx(os.path.join(folder, "dated.exe"), [], "--from-zip", archive)


def mtimes(root):
    return {name: mtime for name, (_, mtime) in wh.read_tree(root).items()}


class StubTimesTest(wh.WineTestCase):

    def test_times_are_local_times_of_the_entry_dates(self):
        out = self.path("out")
        exe = make_dated_sfx(self.folder)
        self.launch(exe, "-auto", wh.win_path(out), env={"TZ": ZONE})
        self.assert_exits_without_window()
        self.assertEqual(mtimes(out), expected_times())


class HostTimesTest(unittest.TestCase):
    """`vsfx run` under the same zone gives the same times as the stub."""

    def test_vsfx_run_gives_the_same_times(self):
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            exe = make_dated_sfx(folder)
            out = os.path.join(folder, "out")
            env = dict(os.environ, TZ=ZONE)
            result = subprocess.run([wh.VSFX, "run", "--status", exe, "-auto", out], env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(mtimes(out), expected_times())


if __name__ == "__main__":
    unittest.main()
