"""What a Windows user meets beyond the dialog's words: the meter's text on a
machine without font links, the program icon in the title bar, the
publisher's icon and version strings as Windows reads them, Browse opening at
the typed folder, and vsfx.exe, the creator for Windows, making the very file
that vsfx makes on Linux."""
import os
import shutil
import stat
import struct
import subprocess
import time
import unittest

import winehelp as wh
from winehelp import IDCANCEL, IDOK

FOLDER, STATUS, METER, BROWSE = 106, 109, 201, 115
VSFX_EXE = os.path.join(wh.BIN_DIR, "vsfx.exe")
STUB_X86 = os.path.join(wh.BIN_DIR, "vsfx-stub-x86.exe")
# The program icon's yellow box, and the publisher's icon of the tests.
YELLOW, RED = (255, 255, 0), (255, 0, 0)


def quote(word):
    """A word for a Windows command line, as the C runtime splits it."""
    if word and not any(c in word for c in ' \t"'):
        return word
    out, backslashes = '"', 0
    for c in word:
        if c == "\\":
            backslashes += 1
            continue
        out += "\\" * (2 * backslashes + 1 if c == '"' else backslashes) + c
        backslashes = 0
    return out + "\\" * (2 * backslashes) + '"'


def red_icon():
    """An .ico with a 32x32 and a 16x16 image, 32 bits a pixel, all red."""
    images = []
    for size in (32, 16):
        header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytes([0, 0, 255, 255]) * size * size  # BGRA
        mask = bytes(4 * size)  # rows of 32 bits: all opaque
        images.append((size, header + pixels + mask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


class CitizenTest(wh.WineTestCase):

    def pixels(self, rect):
        """The screen's pixels in rect (left, top, right, bottom) as rows of (r, g, b)."""
        left, top, right, bottom = rect
        width, height = right - left, bottom - top
        raw = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, left, top),
                              "+repage", "-depth", "8", "rgb:-"], env=self.prefix.env, check=True,
                             capture_output=True).stdout
        return [[tuple(raw[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)]
                for y in range(height)]

    def title_icon_colours(self, window):
        """The colours of the caption's icon, at the left end of the title bar."""
        left, top, _, _ = window.rect
        rows = self.pixels((left + 2, top + 2, left + 22, top + 20))
        return {p for row in rows for p in row}

    def extract_dialog_run(self, exe, out):
        dialog = self.main_dialog()
        self.set_text(dialog, FOLDER, wh.win_path(out))
        self.answer(dialog, IDOK)
        box = self.box()
        self.assertRegex(box.box_text, r"^\d+ file\(s\) unzipped successfully$")
        self.answer(box, IDOK)
        self.answer(dialog, IDCANCEL)
        self.assertEqual(self.wait_exit(), 0)

    # --- The stub ----------------------------------------------------------------

    def test_meter_text_is_readable_on_a_machine_without_font_links(self):
        # The test prefixes are fresh ones, as a user's machine: no font link
        # from the CJK fallback font to a Latin one. The meter must still
        # draw letters, not empty boxes.
        source = wh.write_tree(self.path("source"), {"big.bin": bytes(160 * 1024 * 1024)})
        self.launch(wh.make_sfx(self.path("setup.exe"), [source], "--folder", "C:\\Demo"))
        dialog = self.main_dialog()
        self.answer(dialog, IDOK)
        self.wait_for(lambda w: w.hwnd == dialog.hwnd and w.control(METER)["visible"], "the meter")
        time.sleep(0.5)
        # Inside the sunken frame (two pixels) that the 3-D look gives it.
        left, top, right, bottom = dialog.control(METER)["rect"]
        rows = self.pixels((left + 2, top + 2, right - 2, bottom - 2))
        self.screenshot(wh.screenshot_path("meter-without-font-links.png"), dialog)
        # Ink: a pixel that differs from the colour most of its column has,
        # the bar's own colour there (done or not).
        columns = list(zip(*rows))
        background = [max(set(c), key=c.count) for c in columns]
        ink = [tuple(p != background[x] for p in c) for x, c in enumerate(columns)]
        patterns = {column for column in ink if any(column)}
        # "Unzipping big.bin" in letters gives columns of many shapes. A font
        # without Latin letters draws an empty box for each character, all
        # alike: sides and tops, a handful of column shapes in all.
        self.assertGreaterEqual(sum(1 for column in ink if any(column)), 30, "hardly any text drawn")
        self.assertGreaterEqual(len(patterns), 10, "the meter's text is a row of identical shapes")
        self.process.kill()

    def test_program_icon_and_version_as_windows_shows_them(self):
        out = self.path("out")
        exe = wh.make_sfx(self.path("setup.exe"), [wh.write_tree(self.path("source"), {"a.txt": b"a\r\n" * 50})])
        info = self.ui.call("fileinfo " + wh.win_path(exe))
        self.assertEqual(info["strings"]["ProductName"], "Vornak Self-Extractor")
        self.assertEqual(info["strings"]["FileDescription"], "Vornak Self-Extractor")
        self.assertRegex(info["strings"]["FileVersion"], r"^\d+\.\d+\.\d+$")
        self.assertIn("Copyright", info["strings"]["LegalCopyright"])
        self.assertEqual(tuple(info["icon"]), YELLOW)
        self.launch(exe)
        dialog = self.main_dialog()
        self.assertIn(YELLOW, self.title_icon_colours(dialog))
        self.extract_dialog_run(exe, out)
        self.assertEqual(wh.read_tree(out), wh.read_tree(self.path("source")))

    def test_publisher_icon_and_version_strings_replace_the_programs(self):
        icon = self.path("publisher.ico")
        with open(icon, "wb") as f:
            f.write(red_icon())
        source = wh.write_tree(self.path("source"), {"readme.txt": b"Demo Suite\r\n" * 40, "bin/tool.dat": bytes(5000)})
        exe = wh.make_sfx(self.path("demo-setup.exe"), [source], "--icon", icon,
                          "--version-info", "ProductName=Demo Suite", "--version-info", "CompanyName=ACME Ltd",
                          "--version-info", "FileVersion=3.1.4")
        info = self.ui.call("fileinfo " + wh.win_path(exe))
        self.assertEqual((info["strings"]["ProductName"], info["strings"]["CompanyName"],
                          info["strings"]["FileVersion"]), ("Demo Suite", "ACME Ltd", "3.1.4"))
        self.assertEqual(tuple(info["icon"]), RED)
        # The file with its resources laid out anew starts, shows that icon,
        # passes its start-up tests and extracts.
        self.launch(exe)
        dialog = self.main_dialog()
        colours = self.title_icon_colours(dialog)
        self.assertIn(RED, colours)
        self.assertNotIn(YELLOW, colours)
        out = self.path("out")
        self.extract_dialog_run(exe, out)
        self.assertEqual(wh.read_tree(out), wh.read_tree(source))

    def test_browse_opens_at_the_folder_in_the_edit_box(self):
        os.makedirs(self.drive_c("Pick Me", "deeper"))
        self.launch(wh.make_sfx(self.path("setup.exe"), [wh.write_tree(self.path("source"), {"a.txt": b"a"})]))
        dialog = self.main_dialog()
        # Under Wine the very first browser of a process selected a folder
        # made by the user only now and then; the system's own always.
        for start in ("C:\\windows\\system32", "C:\\Pick Me\\deeper"):
            with self.subTest(start):
                self.set_text(dialog, FOLDER, start)
                self.answer(dialog, BROWSE)
                browser = self.wait_for(lambda w: w.info["owner"] == dialog.hwnd and
                                        any(c["text"] == "Unzip to Folder:" for c in w.controls), "folder browser")
                # Taken as it opened: the folder it selected comes back into
                # the box (opened at the desktop, it would give the desktop).
                time.sleep(1)
                self.answer(browser, IDOK)
                self.wait_gone(browser.hwnd)
                self.assertEqual(self.refresh(dialog).text(FOLDER).lower(), start.lower())
        self.answer(dialog, IDCANCEL)
        self.assertEqual(self.wait_exit(), wh.EXIT_CANCELLED)



class WindowsCreatorTest(wh.WineTestCase):
    """vsfx.exe, the creator for Windows: an x86-64 program, so it runs under
    64-bit Wine alone."""

    ON_STUBS = ("x64",)
    extract_dialog_run = CitizenTest.extract_dialog_run


    def vsfx_exe(self, *args, command_line=None, program=VSFX_EXE):
        """Runs vsfx.exe (or a copy of it, program) under Wine as a console
        starts it: (exit code, output and errors together). The words are
        quoted as Windows quotes them; command_line instead gives the whole
        line as typed, with vsfx.exe standing for the program."""
        if command_line is None:
            command_line = " ".join(["vsfx.exe"] + [quote(a) for a in args])
        command_line = command_line.replace("vsfx.exe", quote(wh.win_path(program)), 1)
        output = self.path("vsfx-output.txt")
        # Through the helper: wine64 itself, with pipes for the output, now
        # and then never returned from a console program.
        answer = self.ui.call("exec %s %s" % (wh.win_path(output), command_line.encode("utf-8").hex()))
        self.assertIn("code", answer, "vsfx.exe did not start")
        with open(output, encoding="utf-8", errors="replace") as f:
            return answer["code"], f.read().replace("\r\n", "\n")

    def windows_source(self):
        """Files under a folder with a non-ASCII name, drive D: of the prefix
        mapped onto their parent, modes as a fresh checkout has them."""
        files = {"Ünïcødé folder/readme.txt": b"read me\r\n" * 300,
                 "Ünïcødé folder/notes.txt": b"notes\r\n" * 10,
                 "Ünïcødé folder/data/numbers.bin": bytes(range(256)) * 64,
                 "Ünïcødé folder/data/empty.txt": b"",
                 "top.txt": b"the top file\r\n"}
        root = wh.write_tree(self.path("src"), files)
        for folder, names, files_here in os.walk(root):
            os.chmod(folder, 0o755)
            for name in files_here:
                os.chmod(os.path.join(folder, name), 0o644)
            os.utime(folder, (1262347200, 1262347200))
        os.symlink(root, os.path.join(self.prefix.path, "dosdevices", "d:"))
        return root

    @unittest.skipUnless(os.environ.get("VSFX_WINDOWS_TOOL_BUILT", "1") == "1",
                         "vsfx.exe was left out of this build (no libdeflate source)")
    def test_windows_creator_makes_the_file_the_linux_one_makes(self):
        self.assertTrue(os.path.exists(VSFX_EXE), "not built: " + VSFX_EXE)
        root = self.windows_source()
        # A caption beyond ASCII: UTF-8 with its record, judged by the same
        # code page tables on both systems.
        common = ["--folder", "C:\\Demo", "--version-info", "ProductName=Démo", "--caption", "Über Demo"]
        # The publisher's texts, read from a UTF-8 file under a name beyond ASCII.
        shutil.copy(os.path.join(wh.SOURCE_DIR, "resources", "texts", "ja.txt"), os.path.join(root, "日本語.txt"))
        cases = [
            # name, Linux stub option, Windows stub option
            ("the x64 stub named", ["--stub", wh.STUBS["x64"]], ["--stub", wh.win_path(wh.STUBS["x64"])]),
            ("the stub beside the program", [], []),
        ]
        for name, linux_stub, windows_stub in cases:
            with self.subTest(name):
                linux, windows = self.path(name + "-linux.exe"), self.path(name + "-windows.exe")
                r = subprocess.run([wh.VSFX, "create", "-o", linux] + linux_stub + common +
                                   ["--texts", os.path.join(root, "日本語.txt")] +
                                   [os.path.join(root, "Ünïcødé folder"), os.path.join(root, "top.txt")],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                # Drive letters and backslashes, the output on the drive too.
                code, err = self.vsfx_exe("create", "-o", "D:\\%s-windows.exe" % name, *(windows_stub + common),
                                          "--texts", "D:\\日本語.txt",
                                          "D:\\Ünïcødé folder\\", "D:\\top.txt")
                self.assertEqual(code, 0, err)
                self.assertIn("--caption 'Über Demo': Windows 95/98 show it only with ANSI code page 1252, 1250", err)
                shutil.move(os.path.join(root, name + "-windows.exe"), windows)
                with open(linux, "rb") as a, open(windows, "rb") as b:
                    self.assertTrue(a.read() == b.read(), "vsfx.exe made another file than vsfx")
        # Made on Windows, it extracts there.
        out = self.path("out")
        self.launch(self.path("the x64 stub named-windows.exe"), "-auto", wh.win_path(out))
        self.assert_exits_without_window()
        want = {k: v for k, v in wh.read_tree(os.path.join(root, "Ünïcødé folder")).items()}
        want["top.txt"] = wh.read_tree(root)["top.txt"]
        self.assertEqual(wh.read_tree(out), want)

    @unittest.skipUnless(os.environ.get("VSFX_WINDOWS_TOOL_BUILT", "1") == "1",
                         "vsfx.exe was left out of this build (no libdeflate source)")
    def test_windows_creator_takes_wildcards_and_quotes_as_windows_does(self):
        root = self.windows_source()
        shutil.copytree(os.path.join(root, "Ünïcødé folder"), os.path.join(root, "My Files"))
        stub = wh.win_path(wh.STUBS["x64"])
        # A wildcard in the last component names the matching files, sorted,
        # whether quoted (as cmd users quote a path with blanks) or not, and
        # without regard to case; a ? in a message is no pattern.
        cases = [
            ("unquoted", 'vsfx.exe create -o D:\\unquoted.exe --stub "%s" "D:\\My Files"\\*.txt'),
            ("quoted", 'vsfx.exe create -o D:\\quoted.exe --stub "%s" --message "Ready?" "D:\\My Files\\*.TXT"'),
        ]
        for name, line in cases:
            with self.subTest(name):
                code, err = self.vsfx_exe(command_line=line % stub)
                self.assertEqual(code, 0, err)
                listing = subprocess.run([wh.VSFX, "inspect", self.path("src", name + ".exe")],
                                         capture_output=True, text=True).stdout
                names = [line.split()[-1].strip('"') for line in listing.splitlines() if line.startswith("  0x")]
                self.assertEqual(names, ["notes.txt", "readme.txt"])
                if name == "quoted":
                    self.assertIn('startup_message "Ready?"', listing)
        # A pattern that matches nothing says so, and nothing is made.
        code, err = self.vsfx_exe(command_line='vsfx.exe create -o D:\\none.exe --stub "%s" "D:\\My Files\\*.none"'
                                  % stub)
        self.assertEqual((code, err), (1, "vsfx create: no file matches D:\\My Files\\*.none\n"))
        self.assertFalse(os.path.exists(self.path("src", "none.exe")))
        # run and test are vsfx's alone.
        code, err = self.vsfx_exe("run", "setup.exe")
        self.assertEqual(code, 2)
        self.assertIn("a self-extractor runs by itself", err)
        code, err = self.vsfx_exe("test", "setup.exe")
        self.assertEqual((code, err.startswith("vsfx test: not in vsfx.exe")), (2, True), err)

    @unittest.skipUnless(os.environ.get("VSFX_WINDOWS_TOOL_BUILT", "1") == "1",
                         "vsfx.exe was left out of this build (no libdeflate source)")
    def test_windows_creator_helps_and_finds_its_stub_as_windows_programs_do(self):
        # /? for the program and each command, help in the Windows shape.
        version = "vsfx " + subprocess.run([wh.VSFX, "version"], capture_output=True, text=True).stdout.split()[1]
        cases = [
            # arguments, first line
            (["/?"], "usage: vsfx.exe <command> [options] [arguments]"),
            (["--help"], "usage: vsfx.exe <command> [options] [arguments]"),
            (["create", "/?"], "usage: vsfx.exe create -o OUT.exe [options] INPUT..."),
            (["create", "-h"], "usage: vsfx.exe create -o OUT.exe [options] INPUT..."),
            (["inspect", "/?"], "usage: vsfx.exe inspect FILE"),
            (["version", "/?"], "usage: vsfx.exe version"),
            (["--version"], version),
            (["create", "--version"], version),
        ]
        texts = {}
        for args, first_line in cases:
            with self.subTest(" ".join(args)):
                code, text = self.vsfx_exe(*args)
                self.assertEqual((code, text.splitlines()[0]), (0, first_line), text)
                texts[" ".join(args)] = text
        self.assertIn("Run 'vsfx.exe <command> /?' for a command's options.", texts["/?"])
        self.assertIn("  /?, -h, --help", texts["/?"])
        self.assertNotIn("\n  run ", texts["/?"])
        create = texts["create /?"]
        self.assertIn("(default: vsfx-stub-x86.exe beside vsfx.exe)", create)
        self.assertIn('vsfx.exe create -o dist\\setup.exe --password-file secret.txt --level 9 build\\\n', create)
        self.assertIn('vsfx.exe create -o setup.exe "D:\\My Files"\\*.txt\n', create)
        for text in texts.values():
            self.assertNotIn("share/vsfx", text)
            self.assertNotIn("--help' for", text)
        code, err = self.vsfx_exe("create", "-o", "x.exe", "--bogus")
        self.assertEqual(code, 1)
        self.assertIn("unknown option --bogus (see vsfx.exe create /?)", err)

        # The stub lies beside the program, and only there: not in a share
        # folder beside its folder, as on Linux.
        source = wh.write_tree(self.path("source"), {"readme.txt": b"read me\r\n" * 100})
        program = self.path("app", "bin", "vsfx.exe")
        os.makedirs(self.path("app", "share", "vsfx"))
        os.makedirs(os.path.dirname(program))
        shutil.copy(VSFX_EXE, program)
        shutil.copy(STUB_X86, self.path("app", "share", "vsfx", "vsfx-stub-x86.exe"))
        out = self.path("setup.exe")
        code, err = self.vsfx_exe("create", "-o", wh.win_path(out), wh.win_path(source), program=program)
        self.assertEqual(code, 1, err)
        self.assertIn("no stub beside the vsfx program (%s); name one with --stub" %
                      wh.win_path(self.path("app", "bin", "vsfx-stub-x86.exe")), err)
        self.assertFalse(os.path.exists(out))
        shutil.copy(STUB_X86, self.path("app", "bin", "vsfx-stub-x86.exe"))
        code, err = self.vsfx_exe("create", "-o", wh.win_path(out), wh.win_path(source), program=program)
        self.assertEqual(code, 0, err)
        linux = self.path("linux.exe")
        subprocess.run([wh.VSFX, "create", "-o", linux, "--stub", STUB_X86, source], check=True)
        with open(out, "rb") as a, open(linux, "rb") as b:
            self.assertTrue(a.read() == b.read(), "vsfx.exe took another stub than the one beside it")

    @unittest.skipUnless(os.environ.get("VSFX_WINDOWS_TOOL_BUILT", "1") == "1",
                         "vsfx.exe was left out of this build (no libdeflate source)")
    def test_windows_creator_refuses_what_the_linux_one_refuses(self):
        """The checks before any work, on Windows paths: the same refusal of
        names (from two folders, since one folder here cannot hold both
        spellings), the output in its own input folder passed over (spelt in
        another case, and made twice), an input as output refused, and a
        password file saved as UTF-16."""
        root = self.windows_source()
        stub = wh.win_path(wh.STUBS["x64"])
        wh.write_tree(os.path.join(root, "a"), {"README": b"a", "\u00c4pfel": b"a"})
        wh.write_tree(os.path.join(root, "b"), {"Readme": b"b", "\u00e4pfel": b"b"})
        names = ["a/README", "b/Readme", "a/\u00c4pfel", "b/\u00e4pfel"]
        linux = subprocess.run([wh.VSFX, "create", "-o", self.path("names.exe")] +
                               [os.path.join(root, n) for n in names], capture_output=True, text=True)
        code, err = self.vsfx_exe("create", "-o", "D:\\names.exe", "--stub", stub,
                                  *["D:\\" + n.replace("/", "\\") for n in names])
        self.assertEqual((linux.returncode, code), (1, 1), err)
        self.assertIn("differ only in case; Windows holds them as one", err)
        self.assertEqual(err.replace("D:\\", root + "/").replace("\\", "/"), linux.stderr)
        self.assertFalse(os.path.exists(os.path.join(root, "names.exe")))

        wh.write_tree(os.path.join(root, "selfin"), {"data.bin": os.urandom(5000)})
        made = []
        for _ in range(2):
            code, err = self.vsfx_exe("create", "-o", "D:\\SELFIN\\SETUP.EXE", "--stub", stub, "D:\\selfin")
            self.assertEqual(code, 0, err)
            with open(os.path.join(root, "selfin", "SETUP.EXE"), "rb") as f:
                made.append(f.read())
        self.assertTrue(made[0] == made[1], "the second run packed the first one's output")
        code, err = self.vsfx_exe("create", "-o", "D:\\selfin\\data.bin", "--stub", stub, "D:\\SELFIN\\DATA.BIN")
        self.assertEqual(code, 1)
        self.assertIn("the output D:\\selfin\\data.bin is also an input (D:\\SELFIN\\DATA.BIN)", err)

        with open(os.path.join(root, "pw.txt"), "wb") as f:
            f.write("\ufeffpa ss\r\nsecond line\r\n".encode("utf-16-le"))
        code, err = self.vsfx_exe("create", "-o", "D:\\secret.exe", "--stub", stub, "--password-file", "D:\\pw.txt",
                                  "D:\\top.txt")
        self.assertEqual(code, 0, err)
        # AES-256 by default, as vsfx makes it: 7-Zip reads it (Info-ZIP's unzip does not).
        r = subprocess.run(["7z", "e", "-so", "-tzip", "-ppa ss", os.path.join(root, "secret.exe"), "top.txt"],
                           capture_output=True)
        self.assertEqual(r.stdout, b"the top file\r\n", r.stderr)


if __name__ == "__main__":
    unittest.main()
