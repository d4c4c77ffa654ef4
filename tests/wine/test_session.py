"""One dialog session under Wine with more than one Unzip: the second run
extracts again and counts afresh, the password prompt comes again while the
last entry read was encrypted (and Cancel there starts nothing), a password
typed before serves a run that needs no prompt, and the overwrite check box
replaces existing files without a question."""
import os
import subprocess
import unittest

import winehelp as wh
from winehelp import IDCANCEL, IDOK, IDYES

FOLDER, STATUS, OVERWRITE, PASSWORD_EDIT = 106, 109, 102, 402
FILES = {"a.txt": b"new a\r\n" * 100, "sub/b.txt": b"new b\r\n" * 100}
OLD = {"a.txt": b"old a", "sub/b.txt": b"old b"}
PASSWORD = "Two runs 7"
PROMPT_TITLE = "Vornak Self-Extractor - Password"
SUCCESS = "2 file(s) unzipped successfully"


class SessionTest(wh.WineTestCase):

    def open_dialog(self, exe):
        self.launch(exe)
        return self.main_dialog()

    def contents(self):
        return {name: data for name, (data, _) in wh.read_tree(self.out).items()}

    def age(self):
        """The files of an earlier run, changed since."""
        wh.write_tree(self.out, OLD)

    def success(self, dialog):
        """The run's closing box, which must be the next box shown."""
        box = self.box()
        self.assertEqual((box.box_text, box.buttons, box.has_icon), (SUCCESS, [IDOK], False))
        self.assertEqual(self.refresh(dialog).text(STATUS), SUCCESS)
        self.answer(box, IDOK)
        dialog = self.refresh(dialog)
        self.assertTrue(dialog.control(IDOK)["enabled"], "Unzip is enabled again")
        self.assertEqual(dialog.default_button, IDCANCEL)
        return dialog

    def overwrite_all(self, names):
        for name in names:
            box = self.box()
            self.assertEqual(box.box_text, "File %s\\%s already exists.  Overwrite file?"
                             % (wh.win_path(self.out), name))
            self.answer(box, IDYES)

    def prompt(self, dialog):
        self.answer(dialog, IDOK)
        return self.wait_for(lambda w: w.title == PROMPT_TITLE, "password prompt")

    def type_password(self, dialog):
        prompt = self.prompt(dialog)
        self.set_text(prompt, PASSWORD_EDIT, PASSWORD)
        self.answer(prompt, IDOK)
        self.wait_gone(prompt.hwnd)

    def close(self, dialog):
        self.answer(dialog, IDCANCEL)
        self.assertEqual(self.wait_exit(), 0)

    def setUp(self):
        super().setUp()
        self.out = self.path("out")
        self.source = wh.write_tree(self.path("source"), FILES)

    def test_second_unzip_extracts_again_and_counts_afresh(self):
        dialog = self.open_dialog(wh.make_sfx(self.path("setup.exe"), [self.source], "--folder",
                                              wh.win_path(self.out)))
        self.answer(dialog, IDOK)
        dialog = self.success(dialog)
        self.assertEqual(self.contents(), FILES)
        self.age()
        self.answer(dialog, IDOK)
        self.overwrite_all(["a.txt", "sub\\b.txt"])
        dialog = self.success(dialog)
        self.assertEqual(self.contents(), FILES)
        self.close(dialog)

    def test_checked_overwrite_box_replaces_existing_files_without_a_question(self):
        self.age()
        dialog = self.open_dialog(wh.make_sfx(self.path("setup.exe"), [self.source], "--folder",
                                              wh.win_path(self.out)))
        self.assertEqual(dialog.control(OVERWRITE)["checked"], 0)
        self.set_check(dialog, OVERWRITE, True)
        self.answer(dialog, IDOK)
        dialog = self.success(dialog)
        self.assertEqual(self.contents(), FILES)
        self.close(dialog)

    def test_prompt_comes_again_after_an_encrypted_last_entry_and_cancel_starts_nothing(self):
        dialog = self.open_dialog(wh.make_sfx(self.path("secret.exe"), [self.source], "--password", PASSWORD,
                                              "--folder", wh.win_path(self.out)))
        self.type_password(dialog)
        dialog = self.success(dialog)
        self.age()
        # The last entry read was encrypted: the prompt again. Cancel leaves
        # the dialog idle with an empty status line and unzips nothing.
        prompt = self.prompt(dialog)
        self.answer(prompt, IDCANCEL)
        self.wait_gone(prompt.hwnd)
        dialog = self.refresh(dialog)
        self.assertTrue(dialog.control(IDOK)["enabled"])
        self.assertEqual(dialog.text(STATUS), "")
        self.assertEqual(dialog.default_button, IDCANCEL)
        self.assertFalse(any(w.is_box for w in self.ui.windows()))
        self.assertEqual(self.contents(), OLD)
        # And once more, now confirmed: a whole run again.
        self.type_password(dialog)
        self.overwrite_all(["a.txt", "sub\\b.txt"])
        dialog = self.success(dialog)
        self.assertEqual(self.contents(), FILES)
        self.close(dialog)

    def test_password_typed_before_serves_a_run_without_a_prompt(self):
        # An archive whose first entry is encrypted and whose last is not:
        # after the first run, Unzip asks nothing and the password typed
        # before opens the encrypted entry again.
        archive = self.path("mixed.zip")
        for name, password in (("a.txt", PASSWORD), ("sub/b.txt", None)):
            args = ["zip", "-q", "-X"] + (["-P", password] if password else []) + [archive, name]
            subprocess.run(args, cwd=self.source, check=True)
        dialog = self.open_dialog(wh.make_sfx(self.path("mixed.exe"), [], "--from-zip", archive,
                                              "--folder", wh.win_path(self.out)))
        self.type_password(dialog)
        dialog = self.success(dialog)
        self.age()
        self.set_check(dialog, OVERWRITE, True)
        self.answer(dialog, IDOK)
        dialog = self.success(dialog)
        self.assertFalse(any(w.title == PROMPT_TITLE for w in self.ui.windows()))
        self.assertEqual(self.contents(), FILES)
        self.close(dialog)


if __name__ == "__main__":
    unittest.main()
