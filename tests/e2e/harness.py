"""The end-to-end harness: one scenario drives the real client as a person does.

A Session starts a virtual display (Xvfb with a cookie of its own), the demo service, a loopback
origin with a random file, and the client with a brand-new profile (scripts/with-profile), its
own proxy port (TESK_CORE_PROXY_PORT) and the inspection socket (TESK_UI_INSPECT); a scenario
whose module names a CLIPBOARD text finds it on the display's clipboard when the client starts. Input goes to
screen points through xdotool; where a widget stands and what it says comes from the socket's
description. Every step can leave a screenshot in the scenario's folder, and every process the
session started is ended when it closes, also after a failure or a signal.

Only the Python standard library of the distribution is used.
"""

import contextlib
import functools
import http.server
import importlib.util
import json
import os
import pathlib
import re
import secrets
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

REPO = pathlib.Path(__file__).resolve().parents[2]
SCREEN = "1024x768x24"
# What a sanitizer or the runtime writes when the client went wrong, even if it kept running.
SANITIZER_REPORT = re.compile(r"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer")
# The client runs with an ordinary user's umask, so a file it leaves readable to others shows as
# such whatever the umask of the machine running the suite.
CLIENT_UMASK = 0o022
# The folders scripts/with-profile makes for the per-user locations; everything below them is the
# client's.
PROFILE_ROOTS = ("data", "config", "cache", "state")


class Failure(Exception):
    """A check of a scenario that did not hold; the message says where and shows the screenshot."""


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent's wait is missing.
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    return True


def _children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        with contextlib.suppress(OSError, ValueError, IndexError):
            if int(stat.read_text().rsplit(")", 1)[1].split()[1]) == pid:
                found.append(int(stat.parent.name))
    return found


def _end(process, grace=10):
    """Ends a process the session started: SIGTERM, then SIGKILL after the grace time."""
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Widget:
    """One visible widget of the description: its class, objectName, text and where it shows."""

    def __init__(self, data, parent=None):
        self.data = data
        self.parent = parent
        self.children = [Widget(child, self) for child in data.get("children", [])]

    name = property(lambda self: self.data.get("objectName", ""))
    cls = property(lambda self: self.data.get("class", ""))
    text = property(lambda self: self.data.get("text"))
    enabled = property(lambda self: self.data.get("enabled", False))
    checked = property(lambda self: self.data.get("checked"))
    route = property(lambda self: self.data.get("route"))
    # Whether Qt's hit-testing gives a press at the centre of `shown` to this widget.
    hit = property(lambda self: self.data.get("hitAtCentre", False))

    @property
    def shown(self):
        """The part of the widget on screen (x, y, width, height), empty when scrolled away."""
        return tuple(self.data.get("shown", [0, 0, 0, 0]))

    @property
    def centre(self):
        x, y, w, h = self.shown
        return x + w // 2, y + h // 2

    @property
    def on_screen(self):
        return self.shown[2] > 0 and self.shown[3] > 0

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def find(self, name=None, cls=None, text=None, where=None):
        """Every widget under this one (itself included) matching all that is given; `name` and
        `text` are exact strings or compiled patterns, `cls` ends the class name."""
        return [w for w in self.walk() if w.matches(name, cls, text, where)]

    def first(self, **how):
        found = self.find(**how)
        return found[0] if found else None

    def texts(self):
        """The texts shown under this widget, in tree order, empty ones left out."""
        return [w.text for w in self.walk() if w.text and w.on_screen]

    def matches(self, name, cls, text, where):
        def like(value, wanted):
            if wanted is None:
                return True
            if value is None:
                return False
            if isinstance(wanted, re.Pattern):
                return wanted.search(value) is not None
            return value == wanted

        return (
            like(self.name, name)
            and (cls is None or self.cls.endswith(cls))
            and like(self.text, text)
            and (where is None or where(self))
        )

    def __repr__(self):
        text = f" {self.text!r}" if self.text else ""
        return f"<{self.cls} {self.name!r}{text} at {self.shown}>"


class Ui:
    """One description of the client's visible windows."""

    def __init__(self, data):
        self.data = data
        self.windows = [Widget(window) for window in data.get("windows", [])]
        route = data.get("route", {})
        self.route = route.get("name", "")
        self.path = route.get("path", "")
        self.stack = route.get("stack", [])

    @property
    def main(self):
        return next((w for w in self.windows if w.name == "mainWindow"), None)

    def title(self):
        return self.main.data.get("title") if self.main else None

    def find(self, **how):
        return [found for window in self.windows for found in window.find(**how)]

    def first(self, **how):
        found = self.find(**how)
        return found[0] if found else None

    def page_title(self):
        """The title of the screen on top: the last shown page title of the main window."""
        titles = [w for w in self.find(name="pageTitle") if w.on_screen and w.text]
        return titles[-1].text if titles else None

    def summary(self):
        texts = [t.replace("\n", " ")[:60] for window in self.windows for t in window.texts()]
        return f"route {self.path!r} (stack {self.stack}); texts {texts[:40]}"


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Session:
    """The display, the service, the origin and the client of one scenario."""

    def __init__(self, build, out, clipboard=None, service_options=()):
        self.build = pathlib.Path(build).resolve()
        self.out = pathlib.Path(out).resolve()
        self.shots = self.out / "shots"
        self.profile = self.out / "profile"
        self.step = 0
        self.processes = []  # (label, Popen), in start order
        self.started_pids = []
        self.display = None
        self.client = None
        self.service = None
        self.origin = None
        self.proxy_port = _free_port()
        self.clipboard_text = clipboard
        self.links_handed = 0
        self.service_options = list(service_options)

    # -- start and end ---------------------------------------------------------------------

    def __enter__(self):
        if self.out.exists():
            shutil.rmtree(self.out)
        self.shots.mkdir(parents=True)
        self.private = pathlib.Path(tempfile.mkdtemp(prefix="tesk-e2e-"))  # mode 0700
        try:
            self._start_display()
            self._start_origin()
            self._start_service()
            if self.clipboard_text is not None:
                self._offer_clipboard(self.clipboard_text)
            self.start_client()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None and kind is not Failure:
            with contextlib.suppress(Exception):
                self.shot("error")
        self.close()
        if kind is None:
            self.check_client_log()
        return False

    def _start(self, label, command, **options):
        log = open(self.out / f"{label}.log", "wb")
        process = subprocess.Popen(
            command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **options
        )
        log.close()
        self.processes.append((label, process))
        self.started_pids.append(process.pid)
        return process

    def _start_display(self):
        # The server loads every cookie of its file whatever display it names, so the cookie can
        # be given before the server has picked a free display; the clients' file names the one
        # it picked.
        cookie = secrets.token_hex(16)
        server_auth = self.private / "xauth-server"
        subprocess.run(
            ["xauth", "-f", str(server_auth), "add", ":0", ".", cookie],
            check=True,
            capture_output=True,
        )
        read_end, write_end = os.pipe()
        command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN]
        command += ["-nolisten", "tcp", "-auth", str(server_auth), "-noreset"]
        self._start("xvfb", command, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise Failure(f"Xvfb did not start (see {self.out / 'xvfb.log'})")
        self.display = ":" + number.decode().strip()
        client_auth = self.private / "xauth"
        subprocess.run(
            ["xauth", "-f", str(client_auth), "add", self.display, ".", cookie],
            check=True,
            capture_output=True,
        )
        self.xenv = dict(os.environ, DISPLAY=self.display, XAUTHORITY=str(client_auth))

    def _offer_clipboard(self, text):
        # xclip holds the display's clipboard until the session ends or another program takes it.
        source = self.private / "clipboard.txt"
        source.write_text(text)
        xclip = self._start(
            "xclip", ["xclip", "-selection", "clipboard", "-quiet", str(source)], env=self.xenv
        )
        self.wait(
            lambda: self.clipboard() == text,
            "the display's clipboard holds the scenario's text",
            10,
            shot=False,
            alive=[("xclip", xclip)],
        )
        self.clipboard_requests_before_client = self.clipboard_requests()

    def clipboard_requests(self):
        """How many requests for the scenario's clipboard text xclip has answered (the harness's
        own reads among them)."""
        log = (self.out / "xclip.log").read_text(errors="replace")
        numbers = re.findall(r"selection request number (\d+)", log)
        return int(numbers[-1]) - 1 if numbers else 0

    def _start_origin(self):
        # A loopback origin with a random file, reached only through the client's proxy.
        self.origin_dir = self.private / "origin"
        self.origin_dir.mkdir()
        self.payload = secrets.token_bytes(1024 * 1024)
        (self.origin_dir / "payload.bin").write_bytes(self.payload)
        handler = functools.partial(_QuietHandler, directory=str(self.origin_dir))
        self.origin = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.origin.daemon_threads = True
        threading.Thread(target=self.origin.serve_forever, daemon=True).start()
        self.origin_url = f"http://127.0.0.1:{self.origin.server_address[1]}/payload.bin"

    def _start_service(self):
        self.settings = self.out / "client-settings.json"
        exe = self.build / "bin" / "tesk-demo-service"
        command = [str(exe), "--client-settings", str(self.settings), *self.service_options]
        self.service = self._start("service", command)
        self.wait(
            lambda: self.settings.exists() and self.settings.stat().st_size > 0,
            "the demo service writes the client's settings",
            20,
            shot=False,
            alive=[("service", self.service)],
        )

    def start_client(self):
        """Starts the client under the session's profile (kept between starts of one session)."""
        self.socket_path = self.private / "inspect.sock"
        shims = self.private / "bin"
        shims.mkdir(exist_ok=True)
        # Links the client opens land in a file instead of a browser.
        self.opened_links = self.out / "opened-links.txt"
        opener = shims / "xdg-open"
        opener.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_links}"\n')
        opener.chmod(0o755)
        env = {k: v for k, v in self.xenv.items() if not k.lower().endswith("_proxy")}
        for variable in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LANGUAGE", "TESK_SETTINGS"):
            env.pop(variable, None)
        env.update(
            LANG="C.UTF-8",
            LC_ALL="C.UTF-8",
            PATH=f"{shims}:{env.get('PATH', '/usr/bin:/bin')}",
            TESK_UI_INSPECT=str(self.socket_path),
            TESK_CORE_PROXY_PORT=str(self.proxy_port),
            # Leaks at exit are the unit tests' business; an error of memory or behaviour still
            # ends the client and shows in its log.
            ASAN_OPTIONS="detect_leaks=0:intercept_tls_get_addr=0",
            UBSAN_OPTIONS="print_stacktrace=1",
        )
        self.client_env = env
        command = [str(REPO / "scripts" / "with-profile"), str(self.profile)]
        command += [str(self.build / "bin" / "tesk"), "--settings", str(self.settings)]
        self.client = self._start("client", command, env=env, umask=CLIENT_UMASK)
        self.wait(lambda: self.ui(), "the client answers on its inspection socket", 60, shot=False)
        self.wait(
            lambda: (ui := self.ui()) and ui.main and ui.main.on_screen,
            "the main window shows",
            30,
            shot=False,
        )

    def stop_client(self):
        """Ends the client (SIGTERM to the client itself, not to its profile wrapper)."""
        if not self.client or self.client.poll() is not None:
            return
        for pid in _children(self.client.pid):
            self.started_pids.append(pid)
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
        try:
            self.client.wait(15)
        except subprocess.TimeoutExpired:
            for pid in _children(self.client.pid):
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
            _end(self.client, 5)

    def run_background_refresh(self, timeout=90):
        """Runs the client's headless configuration refresh under the session's profile, as the
        system's scheduler would while the client is not running; its exit code. Its output
        lands in background.log."""
        command = [str(REPO / "scripts" / "with-profile"), str(self.profile)]
        command += [str(self.build / "bin" / "tesk"), "--background-refresh"]
        command += ["--settings", str(self.settings)]
        process = self._start("background", command, env=self.client_env, umask=CLIENT_UMASK)
        self.wait(
            lambda: process.poll() is not None,
            "the background refresh ends",
            timeout,
            shot=False,
            alive=[],
        )
        return process.returncode

    def hand_link(self, link, timeout=30):
        """Starts the client a second time with `link` as its argument, as the desktop does when
        a link of the client's scheme is opened: that start hands the link to the running client
        and ends. Its exit code; its output lands in link-N.log."""
        runtime = self.client_runtime_folder()
        if runtime is None:
            raise Failure(self.explain("the running client has no runtime folder to meet it in"))
        env = dict(self.client_env, XDG_RUNTIME_DIR=str(runtime))
        # Only the running client answers on the inspection socket.
        env.pop("TESK_UI_INSPECT", None)
        for name in PROFILE_ROOTS:
            env[f"XDG_{name.upper()}_HOME"] = str(self.profile / name)
        self.links_handed += 1
        command = [str(self.build / "bin" / "tesk"), "--settings", str(self.settings), link]
        process = self._start(f"link-{self.links_handed}", command, env=env, umask=CLIENT_UMASK)
        self.wait(
            lambda: process.poll() is not None,
            "the second start hands its link to the running client and ends",
            timeout,
            shot=False,
            alive=[],
        )
        return process.returncode

    def client_runtime_folder(self):
        """The runtime folder of the running client (where running clients meet), which
        scripts/with-profile removes when the client ends; None when the client does not run."""
        for pid in _children(self.client.pid) if self.client else []:
            with contextlib.suppress(OSError):
                environ = pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
                for entry in environ:
                    if entry.startswith(b"XDG_RUNTIME_DIR="):
                        return pathlib.Path(os.fsdecode(entry.split(b"=", 1)[1]))
        return None

    def client_files(self):
        """Every file and folder the client made in its profile (the per-user folders
        scripts/with-profile made left out), in a stable order."""
        roots = [self.profile / name for name in PROFILE_ROOTS]
        return sorted(path for root in roots for path in root.rglob("*"))

    def close(self):
        with contextlib.suppress(Exception):
            self.stop_client()
        for _, process in reversed(self.processes):
            with contextlib.suppress(Exception):
                _end(process)
        if self.origin:
            self.origin.shutdown()
            self.origin.server_close()
            self.origin = None
        shutil.rmtree(self.private, ignore_errors=True)
        left = [pid for pid in self.started_pids if _alive(pid)]
        if left:
            raise Failure(f"processes left behind: {left}")

    def check_client_log(self):
        log = (self.out / "client.log").read_text(errors="replace")
        report = SANITIZER_REPORT.search(log)
        if report:
            raise Failure(f"the client's log holds a sanitizer report: {self.out / 'client.log'}")

    # -- what the window shows ---------------------------------------------------------------

    def ui(self):
        """The client's description now, or None while it does not answer."""
        try:
            with socket.socket(socket.AF_UNIX) as connection:
                connection.settimeout(10)
                connection.connect(str(self.socket_path))
                data = b""
                while chunk := connection.recv(65536):
                    data += chunk
        except OSError:
            return None
        try:
            return Ui(json.loads(data))
        except ValueError:
            return None

    def wait(self, condition, what, timeout=15, shot=True, alive=None):
        """Waits until `condition()` gives something true and returns it; a Failure naming
        `what`, the screenshot and what the window shows when it does not come in time."""
        deadline = time.monotonic() + timeout
        watched = alive if alive is not None else [("client", self.client)]
        while True:
            value = condition()
            if value:
                return value
            for label, process in watched:
                if process is not None and process.poll() is not None:
                    raise Failure(self.ended(what, label, process))
            if time.monotonic() > deadline:
                break
            time.sleep(0.2)
        raise Failure(self.explain(f"{what}: not within {timeout} s", shot))

    def ended(self, what, label, process):
        """The failure of a process that ended under a step: its exit code and, for a sanitizer
        report, the report's summary and the frames of this project's code."""
        log = self.out / f"{label}.log"
        text = log.read_text(errors="replace") if log.exists() else ""
        parts = [f"{what}: the {label} ended with {process.returncode} (see {log})"]
        summary = re.search(r"^SUMMARY: .*$", text, re.M)
        if summary:
            parts.append(summary.group(0))
            frame = r"^\s+#\d+ 0x[0-9a-f]+ in (\S+) (/\S+/(?:src|native)/\S+)$"
            ours = re.findall(frame, text, re.M)
            parts += [f"{function} at {where}" for function, where in ours[:3]]
        with contextlib.suppress(Exception):
            parts.append(f"screenshot {self.shot('ended')}")
        return "; ".join(parts)

    def explain(self, message, shot=True):
        parts = [message]
        if shot:
            with contextlib.suppress(Exception):
                parts.append(f"screenshot {self.shot('failed')}")
        ui = self.ui() if self.client else None
        if ui:
            parts.append(ui.summary())
        return "; ".join(parts)

    def check(self, holds, what):
        if not holds:
            raise Failure(self.explain(what))

    def widget(self, timeout=15, what=None, **how):
        """Waits for a widget shown on screen that matches `how` and returns it."""

        def found():
            ui = self.ui()
            if not ui:
                return None
            return next((w for w in ui.find(**how) if w.on_screen), None)

        return self.wait(found, what or f"a widget {how} shows", timeout)

    def screen(self, route, timeout=15):
        """Waits until the screen of `route` is on top and returns the description."""
        return self.wait(
            lambda: (ui := self.ui()) and ui.route == route and ui,
            f"the {route!r} screen opens",
            timeout,
        )

    # -- input and pictures ------------------------------------------------------------------

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *map(str, arguments)], env=self.xenv, check=True)

    def click(self, target):
        """A left click at the centre of what shows of a widget, or at a point (x, y)."""
        if isinstance(target, Widget):
            if not target.on_screen:
                raise Failure(self.explain(f"{target} is not on screen to be clicked"))
            target = target.centre
        x, y = target
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", "1")

    def wheel(self, target, down=True, times=1):
        x, y = target.centre if isinstance(target, Widget) else target
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", "--repeat", times, "--delay", 50, "5" if down else "4")

    def key(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)

    def clipboard(self):
        """The text the display's clipboard holds now ("" when none), read as another program
        would paste it."""
        result = subprocess.run(
            ["xclip", "-selection", "clipboard", "-o"],
            env=self.xenv,
            capture_output=True,
            text=True,
            timeout=10,
        )
        return result.stdout if result.returncode == 0 else ""

    def shot(self, label):
        """Saves the whole screen as the next numbered picture of the scenario; its path."""
        self.step += 1
        slug = re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-")
        path = self.shots / f"{self.step:02d}-{slug}.png"
        subprocess.run(
            ["/usr/bin/import", "-display", self.display, "-window", "root", str(path)],
            env=self.xenv,
            check=True,
            capture_output=True,
        )
        return path

    # -- the outside -------------------------------------------------------------------------

    def fetch(self, url=None, timeout=20):
        """Fetches through the client's proxy with curl: (curl's exit code, HTTP status, body)."""
        target = self.out / "fetched.bin"
        target.unlink(missing_ok=True)
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        result = subprocess.run(
            ["curl", "-sS", "--max-time", str(timeout), "-x", f"http://127.0.0.1:{self.proxy_port}"]
            + ["-o", str(target), "-w", "%{http_code}", url or self.origin_url],
            env=env,
            capture_output=True,
            text=True,
        )
        body = target.read_bytes() if target.exists() else b""
        status = int(result.stdout) if result.stdout.strip().isdigit() else 0
        return result.returncode, status, body

    def service_log(self):
        return (self.out / "service.log").read_text(errors="replace")

    def service_line(self, pattern, timeout=15):
        """Waits for a line of the demo service matching `pattern`; the match."""
        compiled = re.compile(pattern)
        return self.wait(
            lambda: compiled.search(self.service_log()),
            f"the demo service prints {pattern!r}",
            timeout,
        )

    def stop_node(self):
        self.service.send_signal(signal.SIGUSR1)
        self.service_line(r"node on port \d+ stopped")


def _load_scenario(name):
    # By its file, under a name of its own: a scenario may share its name with a module of the
    # standard library (secrets) without either hiding the other.
    path = pathlib.Path(__file__).parent / "scenarios" / f"{name}.py"
    spec = importlib.util.spec_from_file_location(f"scenario_{name}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_scenario(build, name, out):
    """Runs one scenario module's `run(session)`; prints its outcome, returns the exit code."""
    module = _load_scenario(name)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    started = time.monotonic()
    try:
        with Session(
            build,
            out,
            clipboard=getattr(module, "CLIPBOARD", None),
            service_options=getattr(module, "SERVICE_OPTIONS", ()),
        ) as session:
            module.run(session)
    except Failure as failure:
        print(f"FAIL {name}: {failure}", flush=True)
        return 1
    except SystemExit:
        print(f"FAIL {name}: stopped by a signal", flush=True)
        return 1
    except Exception:
        print(f"FAIL {name}: the harness broke:\n{traceback.format_exc()}", flush=True)
        return 1
    print(f"PASS {name} ({time.monotonic() - started:.0f} s; screenshots in {out}/shots)")
    return 0
