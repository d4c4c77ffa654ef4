"""Texts beyond ASCII under Wine, read back through the wide functions: the
publisher's caption, start-up message and title on every box of a Western
(1252) and a Japanese (932) system, translated message tables, a password
with umlauts typed on the keyboard (both ciphers) and a wrong one refused,
and the dialog without its archiver button.

Japanese on a 1252 system can only reach the screen through the wide window
functions: read with the ANSI ones, each of its characters would be a "?"."""
import os
import re
import unittest

import winehelp as wh
from test_codepage import LOCALE, japanese_locale
from test_password import refused_password
from winehelp import IDCANCEL, IDOK

INTRO, FOLDER, RUN_ARCHIVER, ABOUT, PROMPT_TEXT = 101, 106, 113, 112, 401
TEXTS_DIR = os.path.join(wh.SOURCE_DIR, "resources", "texts")
FILES = {"readme.txt": b"unpacked\r\n" * 20, "sub/data.bin": bytes(range(256)) * 30}
CAPTION = "Über Demo — 日本語"
MESSAGE = "Größe: 3 MB — ファイル"
INFO = "Über dieses Paket — 情報"
PASSWORD = "pässwörd"
# The password as a user types it on a Western keyboard: one key each.
PASSWORD_KEYS = ["p", "adiaeresis", "s", "s", "w", "odiaeresis", "r", "d"]


def texts_table(language):
    """{id: text} of one of the message tables, as the creator reads it."""
    table, key = {}, None
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    with open(os.path.join(TEXTS_DIR, language + ".txt"), encoding="utf-8-sig") as f:
        for line in f:
            entry = re.match(r'(\S+)\s+"(.*)"\s*$', line) or re.match(r'\s+"(.*)"\s*$', line)
            if not entry or line.startswith("#"):
                continue
            if len(entry.groups()) == 2:
                key, text = entry.groups()
                table[key] = ""
            else:
                text = entry.group(1)
            table[key] += re.sub(r"\\(.)", lambda m: escapes[m.group(1)], text)
    return table


class TextsTest(wh.WineTestCase):

    def sfx(self, *options, name="setup.exe"):
        source = wh.write_tree(self.path("source"), FILES)
        return wh.make_sfx(self.path(name), [source], *options)

    def shown(self, window):
        """The window's title and texts in Unicode."""
        return self.ui.wide_texts(self.refresh(window) or window)

    def assertDialogInLanguage(self, dialog, table, exe_name):
        title, texts = self.shown(dialog)
        for key, text in table.items():
            if key.startswith("main."):
                id = int(key[len("main."):])
                if id != RUN_ARCHIVER or dialog.control(RUN_ARCHIVER) is not None:
                    self.assertEqual(texts.get(id), text, "control %d" % id)
        self.assertEqual(texts[INTRO], table["22"] % exe_name)
        return title

    def box_said(self, box):
        """A box's caption and text in Unicode."""
        title, texts = self.shown(box)
        return title, texts[wh.BOX_TEXT_ID]

    def dialog_after_publisher_message(self, exe):
        """Starts exe, checks the publisher's start-up box and answers it; the main dialog."""
        self.launch(exe)
        box = self.box()
        self.assertEqual(self.box_said(box), (CAPTION, MESSAGE))
        self.answer(box, IDOK)
        return self.main_dialog()

    def prompt(self, dialog, keys):
        self.answer(dialog, IDOK, keys)
        return self.wait_for(lambda w: w.control(PROMPT_TEXT) is not None, "password prompt")

    def type_password(self, prompt, keys):
        self.activate(prompt)  # the focus is in the edit
        self.xdo("key", "--delay", "50", *keys)
        self.xdo("key", "Return")

    def test_western_system_publisher_texts_german_table_and_typed_password(self):
        de = texts_table("de")
        exe = self.sfx("--caption", CAPTION, "--custom-title", "--message", MESSAGE, "--info", INFO,
                       "--texts", os.path.join(TEXTS_DIR, "de.txt"), "--password", PASSWORD,
                       "--folder", "C:\\Demo")
        dialog = self.dialog_after_publisher_message(exe)
        self.assertEqual(self.assertDialogInLanguage(dialog, de, "setup.exe"), CAPTION)
        self.answer(dialog, ABOUT)
        box = self.box()
        self.assertEqual(self.box_said(box), (CAPTION, de["43"]))
        self.answer(box, IDOK)
        # The prompt has the publisher's title and the table's texts; the
        # password typed on the keyboard opens the AES-256 entries.
        prompt = self.prompt(dialog, "alt+e")
        title, texts = self.shown(prompt)
        self.assertEqual((title, texts[PROMPT_TEXT], texts[IDOK], texts[IDCANCEL]),
                         (CAPTION, de["password.401"], de["password.1"], de["password.2"]))
        self.type_password(prompt, PASSWORD_KEYS)
        box = self.box()
        self.assertEqual(self.box_said(box), (CAPTION, de["21"] % len(FILES)))
        self.answer(box, IDOK)
        self.assertEqual(wh.read_tree(self.drive_c("Demo")), wh.read_tree(self.path("source")))
        self.answer(dialog, IDCANCEL)
        self.assertEqual(self.wait_exit(), wh.EXIT_DONE)

    def test_western_system_japanese_table_and_traditional_cipher(self):
        ja = texts_table("ja")
        exe = self.sfx("--texts", os.path.join(TEXTS_DIR, "ja.txt"), "--password", PASSWORD,
                       "--encryption", "zipcrypto", "--folder", "C:\\Demo")
        self.launch(exe)
        dialog = self.main_dialog()
        self.assertIsNotNone(dialog.control(RUN_ARCHIVER))
        self.assertDialogInLanguage(dialog, ja, "setup.exe")
        prompt = self.prompt(dialog, "alt+u")
        self.assertEqual(self.shown(prompt)[0], ja["password.title"])
        self.type_password(prompt, PASSWORD_KEYS)
        self.answer(self.box(), IDOK)
        self.assertEqual(wh.read_tree(self.drive_c("Demo")), wh.read_tree(self.path("source")))
        self.answer(dialog, IDCANCEL)
        self.assertEqual(self.wait_exit(), wh.EXIT_DONE)

    def test_japanese_system_publisher_texts_table_and_wrong_password(self):
        # Every program of the session in the Japanese locale (code page 932).
        self.ui.quit()
        self.prefix.env.update({"LC_ALL": LOCALE, "LOCPATH": japanese_locale()})
        self.ui = wh.WinTest(self.prefix, self.ARCH)
        self.assertEqual(self.ui.call("acp")["acp"], 932, "Wine did not start in code page 932")
        ja = texts_table("ja")
        exe = self.sfx("--caption", CAPTION, "--custom-title", "--message", MESSAGE, "--no-archiver-button",
                       "--texts", os.path.join(TEXTS_DIR, "ja.txt"), "--password", PASSWORD,
                       "--folder", "C:\\Demo")
        dialog = self.dialog_after_publisher_message(exe)
        self.assertIsNone(dialog.control(RUN_ARCHIVER))
        self.assertEqual(self.assertDialogInLanguage(dialog, ja, "setup.exe"), CAPTION)
        prompt = self.prompt(dialog, "alt+u")
        self.assertEqual(self.shown(prompt)[0], CAPTION)
        self.type_password(prompt, ["space" if c == " " else c for c in refused_password(exe)])
        box = self.box()
        self.assertEqual(self.box_said(box), (CAPTION, ja["6"]))
        self.answer(box, IDOK, "Return")
        self.assertEqual(self.wait_exit(), wh.EXIT_FAILED)
        self.assertFalse(os.path.exists(self.drive_c("Demo", "readme.txt")))


if __name__ == "__main__":
    unittest.main()
