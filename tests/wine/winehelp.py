"""Runs Windows programs under Wine for the stub's end-to-end tests.

Every test class runs twice, once for each stub: `x86`, the product (PE32),
under Debian's i386 Wine in QEMU's user-mode emulator (scripts/pe32.sh), and
`x64`, its PE32+ twin, under 64-bit Wine. A class `FooTest` of a module
becomes `FooTest_x86` and `FooTest_x64`; the helpers (wintest.exe,
fake_archiver.exe) are built for each too, since they must run in the same
Wine as the stub.

One X server (Xvfb) per test process; one Wine prefix per test, copied from a
template prefix that is made once per stub and kept (keyed by the Wine
version) in the work folder. Inside the prefix every program shares one Wine virtual desktop,
so windows get Wine's own title bars and screenshots show them.

What the user sees is read through wintest.exe, a helper of ours that runs in
the same Wine session and reports every visible window with its controls
(tests/wine/wintest.cpp); keys and clicks come from xdotool, as a user's would.

Environment:
    VSFX_BIN_DIR        where vsfx and the stubs are (default build/bin)
    VSFX_WINE_HELPERS   where x86/ and x64/ hold wintest.exe and fake_archiver.exe
    VSFX_WINE_WORK      work folder (template prefix, per-test folders)
    VSFX_WINE64         the 64-bit Wine loader (default: found through dpkg)
    VSFX_WINE_KEEP=1    keep each test's folder for a look afterwards
    VSFX_WINE_REQUIRED=1
                        missing Wine, Xvfb or the prepared emulator is a failure,
                        not a skip (the test command sets it: it installs them)
"""
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN_DIR = os.environ.get("VSFX_BIN_DIR") or os.path.join(SOURCE_DIR, "build", "bin")
HELPER_DIR = os.environ.get("VSFX_WINE_HELPERS") or os.path.join(SOURCE_DIR, "build", "wine")
WORK_DIR = os.environ.get("VSFX_WINE_WORK") or os.path.join(tempfile.gettempdir(), "vsfx-wine")
STUBS = {arch: os.path.join(BIN_DIR, "vsfx-stub-%s.exe" % arch) for arch in ("x86", "x64")}
VSFX = os.path.join(BIN_DIR, "vsfx")
PE32 = os.path.join(SOURCE_DIR, "scripts", "pe32.sh")
ARCHES = ("x86", "x64")

CAPTION = "Vornak Self-Extractor"
DESKTOP = (800, 600)
BOX_TEXT_ID = 0xFFFF  # the text of a message box
# Message box answers.
IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO = 1, 2, 3, 4, 5, 6, 7
# The self-extractor's exit codes.
EXIT_DONE, EXIT_CANCELLED, EXIT_FAILED, EXIT_REFUSED, EXIT_UNANSWERED, EXIT_NO_PROGRAM = range(6)


def find_wine64():
    path = os.environ.get("VSFX_WINE64")
    if path:
        return path if os.access(path, os.X_OK) else None
    # The "wine" wrapper would pick the 32-bit loader when wine32 is there.
    try:
        listing = subprocess.run(["dpkg", "-L", "wine64"], capture_output=True, text=True).stdout
    except OSError:
        listing = ""
    for line in listing.splitlines():
        if line.endswith("/wine64") and os.path.isfile(line) and os.access(line, os.X_OK):
            return line
    return shutil.which("wine64")


WINE64 = find_wine64()
WINESERVER = None
if WINE64:
    for name in ("wineserver64", "wineserver"):
        candidate = os.path.join(os.path.dirname(WINE64), name)
        if os.access(candidate, os.X_OK):
            WINESERVER = candidate
            break
    WINESERVER = WINESERVER or shutil.which("wineserver")


def pe32_ready():
    return subprocess.run([PE32, "path"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def missing_tools(arch):
    """What keeps these tests from running here; empty when nothing does."""
    missing = []
    if not WINE64 or not WINESERVER:
        missing.append("wine64 (package wine64)")
    elif arch == "x86" and not pe32_ready():
        missing.append("the PE32 emulator (scripts/pe32.sh prepare)")
    for tool, package in (("Xvfb", "xvfb"), ("xdotool", "xdotool"), ("import", "imagemagick")):
        if not shutil.which(tool):
            missing.append("%s (package %s)" % (tool, package))
    return missing


def screenshot_path(name):
    """Where the running test keeps a screenshot: the product's (x86) go to
    VSFX_SCREENSHOT_DIR when it is set (docs/ to refresh the README's
    pictures), every other one to the work folder."""
    folder = os.environ.get("VSFX_SCREENSHOT_DIR") if _default_arch == "x86" else None
    folder = folder or os.path.join(WORK_DIR, "screenshots", _default_arch)
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def win_path(path):
    """The Windows name of a Linux path: Wine maps / as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---------------------------------------------------------------------------
# The X server


class Display:
    """An Xvfb of our own, on the first free display number."""

    _current = None

    @classmethod
    def get(cls):
        if cls._current is None:
            cls._current = Display()
        return cls._current

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        import atexit
        atexit.register(self.stop)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


def pointer_shape(display):
    """The mouse pointer as the X server shows it: (width, height, hot spot x,
    hot spot y, a digest of its pixels). Read through the XFixes extension
    (libXfixes comes with Wine); Wine draws a window's cursor there."""
    import ctypes
    import hashlib

    class CursorImage(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                    ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                    ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                    ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]

    x11, xfixes = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = ctypes.c_void_p, [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError("cannot open display " + display)
    try:
        found = xfixes.XFixesGetCursorImage(connection)
        if not found:
            raise RuntimeError("no cursor image on " + display)
        image = found.contents
        pixels = bytes(ctypes.string_at(image.pixels, image.width * image.height * ctypes.sizeof(ctypes.c_ulong)))
        shape = (image.width, image.height, image.xhot, image.yhot, hashlib.sha1(pixels).hexdigest()[:12])
        x11.XFree(found)
        return shape
    finally:
        x11.XCloseDisplay(connection)


# ---------------------------------------------------------------------------
# Wine prefixes


def _loaders(arch):
    """The commands that start Wine's loader and its server for a stub."""
    if arch == "x64":
        return [WINE64], [WINESERVER]
    # The emulated root sees the host's /tmp; the folders the tests use are
    # made visible at their own paths, so Z:\... names work both ways.
    binds = []
    for folder in sorted({os.path.realpath(f) for f in (WORK_DIR, HELPER_DIR, BIN_DIR)}):
        if not any(folder.startswith(b + os.sep) for b in binds):
            binds += [folder]
    args = [a for b in binds for a in ("--bind", b)] + ["--"]
    return [PE32, "wine"] + args, [PE32, "wineserver"] + args


def _base_env(display, arch):
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "WINEDEBUG": "-all",
        # No Mono or Gecko installer prompts while a prefix is made.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "WINEARCH": "win32" if arch == "x86" else "win64",
    })
    # Wine names Linux files in the locale's character set: without a UTF-8
    # one (as where no locale is set), no file name beyond ASCII exists.
    if not any(env.get(name) for name in ("LC_ALL", "LC_CTYPE", "LANG")):
        env["LANG"] = "C.UTF-8"
    env.pop("WINEPREFIX", None)
    return env


def _wine_version():
    return subprocess.run([WINE64, "--version"], capture_output=True, text=True).stdout.strip() or "wine"


# Raised whenever the template's preparation changes, so old ones are not used.
TEMPLATE_REVISION = 3


def _template_prefix(display, arch):
    """The prepared prefix that each test copies; made once per stub, under a lock."""
    os.makedirs(WORK_DIR, exist_ok=True)
    stem = "template%d-%s-" % (TEMPLATE_REVISION, arch)
    path = os.path.join(WORK_DIR, stem + _wine_version().replace(" ", "_"))
    wine, server = _loaders(arch)
    with open(os.path.join(WORK_DIR, "template-%s.lock" % arch), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(path, ".ready")):
            return path
        # Templates of other Wine versions or revisions take room for nothing.
        for name in os.listdir(WORK_DIR):
            if name.startswith("template") and not name.endswith(".lock") and \
                    (name.startswith(stem) or not name.startswith("template%d-" % TEMPLATE_REVISION)):
                shutil.rmtree(os.path.join(WORK_DIR, name), ignore_errors=True)
        env = _base_env(display, arch)
        env["WINEPREFIX"] = path
        # Seen once on a loaded machine: wineboot of a new prefix ended with
        # status 53 and the next attempt made the prefix. A failed attempt's
        # half-made prefix and its server go before the next one.
        for attempt in range(3):
            boot = subprocess.run(wine + ["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=600)
            if boot.returncode == 0:
                break
            subprocess.run(server + ["-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=120)
            shutil.rmtree(path, ignore_errors=True)
        else:
            raise RuntimeError("wineboot -i failed three times (status %d): %s" %
                               (boot.returncode, boot.stderr.decode("utf-8", "replace")[-2000:]))
        for key, name, data in (
                # Every program in one virtual desktop: title bars without a window manager.
                (r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
                (r"HKCU\Software\Wine\Explorer\Desktops", "Default", "%dx%d" % DESKTOP),
                # A crash is a failed test, not a dialog that waits for ever.
                (r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", None)):
            args = wine + ["reg", "add", key, "/v", name, "/f"]
            args += ["/d", data] if data is not None else ["/t", "REG_DWORD", "/d", "0"]
            subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=300, check=True)
        # The registry reaches its files when the server ends.
        subprocess.run(server + ["-w"], env=env, timeout=300)
        open(os.path.join(path, ".ready"), "w").close()
        return path


def _copy_prefix(template, dest):
    """Copies the template; the large, read-only system folders are hard links."""
    shared = (os.path.join(template, "drive_c", "windows", "system32"),
              os.path.join(template, "drive_c", "windows", "winsxs"))

    def copy(src, dst):
        if src.startswith(shared):
            try:
                os.link(src, dst)
                return dst
            except OSError:
                pass
        return shutil.copy2(src, dst)

    shutil.copytree(template, dest, symlinks=True, copy_function=copy)
    os.remove(os.path.join(dest, ".ready"))


class WinePrefix:
    """One test's own Windows installation."""

    def __init__(self, folder, display, arch):
        self.path = os.path.join(folder, "prefix")
        _copy_prefix(_template_prefix(display, arch), self.path)
        self.wine, self.server = _loaders(arch)
        self.env = _base_env(display, arch)
        self.env["WINEPREFIX"] = self.path

    def popen(self, args, env=None, **kwargs):
        full_env = dict(self.env)
        full_env.update(env or {})
        return subprocess.Popen(self.wine + list(args), env=full_env, **kwargs)

    def run(self, args, timeout=300, **kwargs):
        process = self.popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kwargs)
        out, _ = process.communicate(timeout=timeout)
        return process.returncode, out

    def reg_add(self, key, name, data):
        """Sets a string value; name None is the key's default value."""
        args = ["reg", "add", key, "/f", "/d", data]
        args += ["/ve"] if name is None else ["/v", name]
        code, _ = self.run(args)
        if code != 0:
            raise RuntimeError("reg add %s failed" % key)

    def reg_import(self, entries):
        """Imports {key: {name or "@": string}} through regedit, which takes
        quotes and backslashes in values as they are."""
        lines = ["REGEDIT4", ""]
        for key, values in entries.items():
            lines.append("[%s]" % key)
            for name, data in values.items():
                quoted = '"%s"' % data.replace("\\", "\\\\").replace('"', '\\"')
                lines.append('%s=%s' % ("@" if name == "@" else '"%s"' % name, quoted))
            lines.append("")
        path = os.path.join(os.path.dirname(self.path), "import.reg")
        with open(path, "w", encoding="latin-1", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        code, _ = self.run(["regedit", "/S", win_path(path)])
        if code != 0:
            raise RuntimeError("regedit failed")

    def stop(self):
        """Ends every process of this prefix (ours alone) and its server. A
        server that is slow to end (emulated, on a loaded machine) is told
        once more and given longer."""
        for seconds in (60, 300):
            try:
                subprocess.run(self.server + ["-k"], env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=seconds)
                subprocess.run(self.server + ["-w"], env=self.env, timeout=seconds)
                return
            except subprocess.TimeoutExpired:
                pass
        raise RuntimeError("the Wine server of %s did not end" % self.path)


# ---------------------------------------------------------------------------
# What is on the screen


class Window:
    """A top-level window as wintest reported it."""

    def __init__(self, info):
        self.info = info
        self.hwnd = info["hwnd"]
        self.title = info["title"]
        self.cls = info["class"]
        self.rect = info["rect"]
        self.controls = info["controls"]
        # False when some query about the window went unanswered (a program
        # too busy to answer in time): its texts, icons and checks are then
        # guesses, and the waits below look again.
        self.answered = info.get("answered", True)

    def control(self, id):
        for c in self.controls:
            if c["id"] == id:
                return c
        return None

    def text(self, id):
        c = self.control(id)
        return None if c is None else c["text"]

    @property
    def is_box(self):
        return self.cls == "#32770" and self.control(BOX_TEXT_ID) is not None

    @property
    def box_text(self):
        return self.text(BOX_TEXT_ID)

    @property
    def buttons(self):
        """The visible push buttons' ids, left to right."""
        found = [c for c in self.controls if c["class"].lower() == "button" and c["visible"]]
        return [c["id"] for c in sorted(found, key=lambda c: c["rect"][0])]

    @property
    def default_button(self):
        for c in self.controls:
            if c["class"].lower() == "button" and c["visible"] and (c["style"] & 0xF) == 1:
                return c["id"]
        return None

    @property
    def has_icon(self):
        return any(c.get("icon") and c["visible"] for c in self.controls)

    def __repr__(self):
        return "Window(%r, %s)" % (self.title, json.dumps(self.info))


class WinTest:
    """The helper inside the Wine session, spoken to over a pipe."""

    def __init__(self, prefix, arch):
        self.process = prefix.popen([helper(arch, "wintest.exe")], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=None, text=True,
                                    encoding="latin-1")

    def call(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError("wintest ended")
        return json.loads(answer)

    def windows(self):
        return [Window(w) for w in self.call("windows")]

    def wide_texts(self, window):
        """(title, {control id: text}) of a window as the wide functions read
        them: Unicode, whatever the code page holds. A control id met twice
        keeps its first text."""
        found = self.call("wtexts %d" % window.hwnd)
        texts = {}
        for id, text in found["texts"]:
            texts.setdefault(id, text)
        return found["title"], texts

    def quit(self):
        if self.process.poll() is None:
            try:
                self.call("quit")
                self.process.wait(10)
            except (OSError, RuntimeError, subprocess.TimeoutExpired, ValueError):
                self.process.kill()
                self.process.wait(10)
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass


# ---------------------------------------------------------------------------
# The base class of the tests


def helper(arch, name):
    """One of the suite's helper programs, built for the stub's Wine."""
    return os.path.join(HELPER_DIR, arch, name)


def _load_arch_tests(loader, tests, pattern):
    """A module's tests: the classes made for each stub, not the ones they
    are made from."""
    suite = unittest.TestSuite()
    pending = [tests]
    while pending:
        item = pending.pop(0)
        if isinstance(item, unittest.TestSuite):
            pending[:0] = list(item)
        elif not isinstance(item, WineTestCase) or item.ARCH:
            suite.addTest(item)
    return suite


class WineTestCase(unittest.TestCase):
    """Each test gets a folder, a Wine prefix and a wintest helper.

    A subclass written for the tests is made into one class per stub
    (Name_x86, Name_x64), put into its module beside it."""

    ARCH = None  # "x86" or "x64" in the classes that run
    display = None
    WAIT = 30  # seconds to wait for a window or an exit (more under emulation)

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        if "ARCH" in cls.__dict__:
            return
        module = sys.modules[cls.__module__]
        # ON_STUBS narrows the stubs for a class whose subject runs on one
        # Windows alone.
        for arch in getattr(cls, "ON_STUBS", ARCHES):
            name = "%s_%s" % (cls.__name__, arch)
            variant = type(cls)(name, (cls,), {"ARCH": arch, "__module__": cls.__module__,
                                               "__qualname__": name})
            setattr(module, name, variant)
        module.load_tests = _load_arch_tests

    @classmethod
    def setUpClass(cls):
        if cls.ARCH is None:
            raise unittest.SkipTest("made into one class per stub")
        missing = missing_tools(cls.ARCH)
        if missing:
            # The test command installs these: there, missing is a failure.
            if os.environ.get("VSFX_WINE_REQUIRED") == "1":
                raise AssertionError("missing although the test command installs them: " + ", ".join(missing))
            raise unittest.SkipTest("Wine tests need " + ", ".join(missing))
        cls.stub = STUBS[cls.ARCH]
        for path in (cls.stub, VSFX, helper(cls.ARCH, "wintest.exe")):
            if not os.path.exists(path):
                raise AssertionError("not built: " + path)
        if cls.ARCH == "x86":
            cls.WAIT = cls.WAIT * 3
        cls.display = Display.get()

    def setUp(self):
        global _default_arch, _default_stub
        _default_arch, _default_stub = self.ARCH, self.stub
        os.makedirs(WORK_DIR, exist_ok=True)
        # Short: the program's paths have fixed limits (the archiver's
        # command line holds 267 characters).
        name = self.id().split(".")[-1]
        self.folder = tempfile.mkdtemp(prefix="%s-%s-" % (self.ARCH, name[len("test_"):][:16]), dir=WORK_DIR)
        self.prefix = WinePrefix(self.folder, self.display.name, self.ARCH)
        self.ui = WinTest(self.prefix, self.ARCH)
        self.process = None
        self.addCleanup(self._clean)

    def _clean(self):
        self.ui.quit()
        self.prefix.stop()
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        if os.environ.get("VSFX_WINE_KEEP") != "1":
            shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    # Running programs

    def launch(self, exe, *args, env=None, cwd=None):
        """Starts a Windows program; the test then meets its windows."""
        self.process = self.prefix.popen([exe] + list(args), env=env, cwd=cwd,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.process

    def wait_exit(self, timeout=None):
        try:
            return self.process.wait(timeout or self.WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end; on screen: %r" % self.ui.windows())

    def assert_exits_without_window(self, code=EXIT_DONE, timeout=None):
        """The program ends by itself with code, and no box came up (the
        dialog of an automatic run may)."""
        deadline = time.time() + (timeout or self.WAIT)
        while self.process.poll() is None and time.time() < deadline:
            shown = [w for w in self.ui.windows() if w.is_box]
            if shown:
                self.fail("unexpected box: %r" % shown[0].box_text)
            time.sleep(0.2)
        self.assertEqual(self.wait_exit(1), code)

    # Waiting for windows

    def wait_for(self, predicate, what, timeout=None):
        """The first window for which predicate holds. A window that did not
        answer every query is not judged yet: a slow machine makes the wait
        longer, never its answer wrong."""
        deadline = time.time() + (timeout or self.WAIT)
        while True:
            windows = self.ui.windows()
            for w in windows:
                if w.answered and predicate(w):
                    return w
            if time.time() > deadline:
                self.fail("no %s; on screen: %r" % (what, windows))
            if self.process is not None and self.process.poll() is not None:
                self.fail("the program ended (code %s) before showing %s; on screen: %r"
                          % (self.process.returncode, what, windows))
            time.sleep(0.1)

    def assert_stays(self, window, predicate, what, seconds):
        """predicate holds for the window on every look for the given seconds
        (three times as long under emulation): for what must not change while
        the program's timers have their chance."""
        deadline = time.time() + seconds * self.WAIT / WineTestCase.WAIT
        while True:
            shown = self.refresh(window)
            self.assertTrue(shown is not None and predicate(shown), "%s no longer holds: %r" % (what, shown))
            if time.time() > deadline:
                return shown
            time.sleep(0.1)

    def wait_gone(self, hwnd, timeout=None):
        deadline = time.time() + (timeout or self.WAIT)
        while any(w.hwnd == hwnd for w in self.ui.windows()):
            if time.time() > deadline:
                self.fail("window %d stays" % hwnd)
            time.sleep(0.1)

    def box(self, text=None, timeout=None):
        """The next message box (with the given text, when named)."""
        return self.wait_for(lambda w: w.is_box and (text is None or w.box_text == text),
                             "message box" + (" %r" % text if text else ""), timeout)

    def main_dialog(self, timeout=None):
        return self.wait_for(lambda w: w.cls == "#32770" and w.control(106) is not None,
                             "main dialog", timeout)

    def answer(self, window, button, keys=None):
        """Presses a button of a box or dialog as a user does: a mouse click
        on it, or keys typed into its window (xdotool names: "Return",
        "Escape", "alt+n", "Tab Tab space"). The button must be there,
        visible and enabled."""
        window = self.refresh(window) or window
        self.assertIn(button, window.buttons, "no button %d in %r" % (button, window))
        self.assertTrue(window.control(button)["enabled"], "button %d disabled in %r" % (button, window))
        if keys:
            self.key(window, *keys.split())
        else:
            left, top, right, bottom = window.control(button)["rect"]
            self.click((left + right) // 2, (top + bottom) // 2)
        if window.is_box:
            self.wait_gone(window.hwnd)

    def command(self, window, button):
        """Sends the button's command straight to the window, for the rare
        case where no click or key can reach it."""
        self.ui.call("command %d %d" % (window.hwnd, button))

    def set_text(self, window, id, text):
        self.assertTrue(self.ui.call("settext %d %d %s" % (window.hwnd, id, text))["ok"])

    def set_check(self, window, id, state):
        self.assertTrue(self.ui.call("check %d %d %d" % (window.hwnd, id, 1 if state else 0))["ok"])

    def insert_disk(self, letter, folder):
        """Makes folder drive letter: as a removable disk labelled with the
        content of its .windows-label (none when it has no such file)."""
        label_file = os.path.join(folder, ".windows-label")
        label = ""
        if os.path.exists(label_file):
            with open(label_file, encoding="latin-1") as f:
                label = f.read().strip()
        self.assertTrue(self.ui.call("drive %s %s %s" % (letter, os.path.abspath(folder), label))["ok"])

    def refresh(self, window, timeout=None):
        """The window as it is now, once it has answered every query; None
        when it is gone."""
        deadline = time.time() + (timeout or self.WAIT)
        while True:
            found = [w for w in self.ui.windows() if w.hwnd == window.hwnd]
            if not found or found[0].answered:
                return found[0] if found else None
            if time.time() > deadline:
                self.fail("window %d does not answer: %r" % (window.hwnd, found[0]))
            time.sleep(0.1)

    # Keys, clicks and pictures, as the user makes them

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.prefix.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    _last_click = (None, None, 0.0)

    def click(self, x, y, button=1):
        # Two clicks close together in place and time are a double click to
        # Windows, which a button or box may not take as a second press.
        last_x, last_y, last_time = self._last_click
        if last_x is not None and abs(x - last_x) <= 4 and abs(y - last_y) <= 4:
            time.sleep(max(0.0, last_time + 0.8 - time.time()))
        self.xdo("mousemove", "--sync", x, y, "click", button)
        self._last_click = (x, y, time.time())

    def activate(self, window):
        """Clicks the window's title bar, which makes it the active window."""
        left, top, right, _ = window.rect
        self.click((left + right) // 2, top + 8)
        time.sleep(0.2)

    def key(self, window, *keys):
        self.activate(window)
        self.xdo("key", "--delay", "50", *keys)

    def pointer(self):
        """The mouse pointer's shape now (see pointer_shape)."""
        return pointer_shape(self.display.name)

    def screenshot(self, path, window=None, margin=16):
        """The virtual desktop as a PNG, or the part around one window."""
        left, top, right, bottom = window.rect if window else (0, 0) + DESKTOP
        if window:
            left, top = max(0, left - margin), max(0, top - margin)
            right, bottom = min(DESKTOP[0], right + margin), min(DESKTOP[1], bottom + margin)
        subprocess.run(["import", "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage", path],
                       env=self.prefix.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def drive_c(self, *parts):
        """A path on the prefix's drive C: as Linux sees it."""
        return os.path.join(self.prefix.path, "drive_c", *parts)


# ---------------------------------------------------------------------------
# Self-extractors for the tests

MARKER = b"QZD\x01sfx\x02"
SFX_CRC_AFTER_HEADERS = 0x800
# Field offsets inside the configuration record.
RECORD_FIELDS = {"stub_crc": (8, "<I"), "archive_offset": (12, "<I"), "header_offset": (16, "<I"),
                 "eocd_offset": (20, "<I"), "total_size": (24, "<I"), "flags": (28, "<I"),
                 "complete": (42, "<H"), "entry_point": (54, "<I")}


# The stub of the test that runs now (tests run one at a time in a process).
_default_arch = "x64"
_default_stub = STUBS[_default_arch]


def make_sfx(out, inputs, *options, stub=None):
    """vsfx create on the running test's stub; inputs are files or folders."""
    args = [VSFX, "create", "-o", out, "--stub", stub or _default_stub] + list(options) + list(inputs)
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("vsfx create failed: %s\n%s" % (" ".join(args), result.stderr))
    return out


def patch_record(path, fix_crc=True, **fields):
    """Changes fields of a self-extractor's record; with fix_crc the stub CRC
    is made right again, so only the changed field can fail a test."""
    import struct
    import zlib
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(MARKER)
    for name, value in fields.items():
        offset, form = RECORD_FIELDS[name]
        struct.pack_into(form, data, at + offset, value)
    if fix_crc:
        flags = struct.unpack_from("<I", data, at + 28)[0]
        archive_offset = struct.unpack_from("<I", data, at + 12)[0]
        struct.pack_into("<I", data, at + 8, 0)
        start = struct.unpack_from("<I", data, 60)[0] + 248 if flags & SFX_CRC_AFTER_HEADERS else 0
        struct.pack_into("<I", data, at + 8, zlib.crc32(bytes(data[start:archive_offset])))
    with open(path, "wb") as f:
        f.write(data)


def read_record(path):
    import struct
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(MARKER)
    return {name: struct.unpack_from(form, data, at + offset)[0]
            for name, (offset, form) in RECORD_FIELDS.items()}


def write_tree(root, files, mtime=1262347200):
    """Writes {relative name: bytes} under root, each with an even mtime
    (DOS times have two-second steps)."""
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (mtime, mtime))
    return root


def read_tree(root):
    """{relative name: (bytes, mtime)} of the files under root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, "rb") as f:
                found[rel] = (f.read(), int(os.stat(path).st_mtime))
    return found
