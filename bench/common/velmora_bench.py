# Helpers the bench scripts share: a scratch desk (programs' folder with
# settings, MSN list, contacts and registry), the sippeer driver, and the
# process figures read from /proc.
import os, select, shutil, signal, socket, subprocess, sys, tempfile, time

APP = "@VELMORA_APP_DIR@"
SOURCE = "@PROJECT_SOURCE_DIR@"


def tools_of(app):
    return os.path.join(app, "..", "tools")


def free_port(kind=socket.SOCK_DGRAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def log_statuses(path, first=0):
    """The status texts of a day's call log from record `first` on."""
    try:
        with open(path, "rb") as f:
            f.seek(first * 192)
            data = f.read()
    except OSError:
        return []
    out = []
    for i in range(0, len(data) - 191, 192):
        r = data[i:i + 192]
        out.append(r[165:165 + r[164]].decode("cp1252"))
    return out


def bench_options(defaults, usage):
    """Integer options given as `--name N` (defaults for the rest) and the app
    folder named by the one argument left (default: this build's)."""
    args = sys.argv[1:]
    opts = dict(defaults)
    for name in list(opts):
        if name in args:
            i = args.index(name)
            opts[name] = int(args[i + 1])
            del args[i:i + 2]
    if args and args[0].startswith("-"):
        sys.exit("usage: " + usage)
    return opts, (os.path.abspath(args[0]) if args else APP)


def log_record_count(path):
    try:
        return os.path.getsize(path) // 192
    except OSError:
        return 0


def todays_log(logs):
    return os.path.join(logs, "call_" + time.strftime("%d%m%Y") + ".log")


class Exchange:
    """The simulated exchange's control socket inside the monitor: one command, its reply lines."""

    def __init__(self, path):
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.connect(path)
        self.buf = b""

    def request(self, line):
        self.s.sendall(line.encode() + b"\n")
        out = []
        while True:
            while b"\n" in self.buf:
                one, self.buf = self.buf.split(b"\n", 1)
                out.append(one.decode())
                if out[-1].startswith(("OK", "ERR")):
                    return out
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError("the exchange closed its socket")
            self.buf += chunk


def connect_exchange(desk, timeout=30.0):
    """The desk's simulated exchange once lurvik has registered with it, else None."""
    sock = os.path.join(desk.root, "rt", "velmora", "capisim.sock")
    ex = None

    def registered():
        nonlocal ex
        try:
            ex = ex or Exchange(sock)
            return any("listen ctrl" in l for l in ex.request("apps"))
        except OSError:
            ex = None
            return False

    return ex if wait(registered, timeout, 0.05) else None


def wait(pred, timeout=30.0, step=0.0002):
    """Polls pred until it holds; False after timeout seconds."""
    end = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > end:
            return False
        time.sleep(step)
    return True


class Desk:
    """A private programs' folder for one lurvik: settings with the alert
    window on and no sound, the MSN list, the demo contacts, a registry."""

    def __init__(self, app=APP, registry="", msns=(), prefix="velmora-bench-"):
        self.app_bin = app
        self.root = tempfile.mkdtemp(prefix=prefix)
        for d in ("app/ads", "app/logs", "reg", "rt", "cfg"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        os.chmod(os.path.join(self.root, "rt"), 0o700)
        self.app = os.path.join(self.root, "app")
        self.logs = os.path.join(self.app, "logs")
        self.env = dict(os.environ, VELMORA_APPDIR=self.app, VELMORA_REGISTRY_DIR=os.path.join(self.root, "reg"),
                        XDG_RUNTIME_DIR=os.path.join(self.root, "rt"), XDG_CONFIG_HOME=os.path.join(self.root, "cfg"),
                        VELMORA_MSGBOX_LOG=os.path.join(self.root, "msgbox.log"), QT_QPA_PLATFORM="offscreen",
                        ASAN_OPTIONS="detect_leaks=0")
        self.env.pop("DISPLAY", None)
        subprocess.run([os.path.join(tools_of(app), "velmora-mkdb"), os.path.join(self.app, "ads", "contact.add"),
                        os.path.join(SOURCE, "data", "schema.sql"), os.path.join(SOURCE, "data", "demo-contacts.sql")],
                       check=True, env=self.env, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.app, "ISDNStore"), "w") as f:
            f.write(f"[MoniOptions]\r\nSYSSTART=0\r\nLOGCOUNT=10\r\nLOGPATH={self.logs}\r\nINCOMING_MSN_ONLY=0\r\n"
                    "SOUND=\r\nPS=0\r\nCLOSE_WND=5\r\nIWND=1\r\nCIWNDA=1\r\nWND_POS=3\r\nOUT_SCSA=0\r\nWND_COLOR=1\r\n")
        with open(os.path.join(self.app, "msns"), "wb") as f:
            for number, name in msns:
                rec = bytearray(52)
                rec[0] = len(number)
                rec[1:1 + len(number)] = number.encode()
                rec[21] = len(name.encode("cp1252"))
                rec[22:22 + rec[21]] = name.encode("cp1252")
                f.write(rec)
        with open(os.path.join(self.root, "reg", "HKEY_CURRENT_USER.ini"), "w") as f:
            f.write(registry)
        self.log = todays_log(self.logs)
        self.monitor = None

    def start_monitor(self, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        # BENCH_WRAP runs the monitor under a tool, e.g. "heaptrack -o /tmp/lurvik".
        wrap = os.environ.get("BENCH_WRAP", "").split()
        self.monitor = subprocess.Popen(wrap + [os.path.join(self.app_bin, "lurvik")], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        return self.monitor

    def stop_monitor(self):
        # The whole group: a BENCH_WRAP tool's child too.
        if self.monitor and self.monitor.poll() is None:
            os.killpg(self.monitor.pid, signal.SIGTERM)
            try:
                self.monitor.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.monitor.pid, signal.SIGKILL)
                self.monitor.wait()

    def remove(self):
        self.stop_monitor()
        shutil.rmtree(self.root, ignore_errors=True)


class Peer:
    """sippeer on its command line: says commands, waits for its lines."""

    def __init__(self, app, env, listen, target):
        self.proc = subprocess.Popen([os.path.join(app, "sippeer"), "--listen", listen, "--target", target],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
        self.buffer = b""
        self.lines = []

    def say(self, line):
        self.proc.stdin.write((line + "\n").encode())

    # Waits for a line starting with `prefix`; returns its arrival time.
    def wait(self, prefix, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            for i, (stamp, line) in enumerate(self.lines):
                if line.startswith(prefix):
                    del self.lines[i]
                    return stamp
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("sippeer never said " + prefix)
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                now = time.monotonic()
                if not chunk:
                    raise EOFError("sippeer ended")
                self.buffer += chunk
                while b"\n" in self.buffer:
                    line, self.buffer = self.buffer.split(b"\n", 1)
                    self.lines.append((now, line.decode(errors="replace")))

    # Drops what was said and not waited for (a long run's provisional answers).
    def forget(self):
        self.lines.clear()

    def quit(self):
        try:
            self.say("quit")
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
