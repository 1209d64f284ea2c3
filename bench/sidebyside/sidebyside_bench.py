#!/usr/bin/env python3
# lurvik over libcapisip.so and baresip side by side: one Kamailio on the
# loopback as registrar, lurvik registered as 620 and baresip as bob, SIPp
# calling both in turn (ring, then cancel). INVITE -> 180 is taken at the
# phones: a capture on the loopback (run as root: the kernel's time stamps of
# the INVITE going to the phone and of its 180); without the right to capture,
# from the proxy's log of when it forwarded each INVITE and when the phone's
# 180 came back, which adds the proxy's own wait for a core on a busy
# machine. Prints, per run and in all, median and p95 of that time,
# CPU per call of each whole process, RSS before and its growth, and the
# ratios lurvik / baresip (goals: times <= 1.0, CPU <= 1.5).
# Needs the Debian packages kamailio, sip-tester and baresip-core.
# Usage: sidebyside_bench [--calls N] [--rate N] [--runs N] [app folder]
import os, re, shutil, socket, statistics, struct, subprocess, sys, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_bench as vb

HERE = os.path.join(vb.SOURCE, "bench", "sidebyside")
NEEDED = [("kamailio", "kamailio"), ("sipp", "sip-tester"), ("baresip", "baresip-core")]
KAMAILIO_MODULES = ["/usr/lib/x86_64-linux-gnu/kamailio/modules", "/usr/lib/kamailio/modules"]
BARESIP_MODULES = ["/usr/lib/baresip/modules", "/usr/lib/x86_64-linux-gnu/baresip/modules"]

opts, APP = vb.bench_options({"--calls": 500, "--rate": 10, "--runs": 1},
                             "sidebyside_bench [--calls N] [--rate N] [--runs N] [app folder]")

missing = [f"{prog} (Debian package {pkg})" for prog, pkg in NEEDED if not shutil.which(prog)]
kamailio_modules = next((d for d in KAMAILIO_MODULES if os.path.isdir(d)), None)
baresip_modules = next((d for d in BARESIP_MODULES if os.path.isdir(d)), None)
if shutil.which("kamailio") and not kamailio_modules:
    missing.append("Kamailio's modules (Debian package kamailio)")
if shutil.which("baresip") and not baresip_modules:
    missing.append("baresip's modules (Debian package baresip-core)")
if missing:
    # Not a failure of the bench run: it measures nothing without them.
    print("sidebyside_bench: missing " + ", ".join(missing) + "; scripts/setup-deps installs them")
    sys.exit(0)


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def ratio(a, b):
    return a / b if b else float("nan")


class Proxy:
    def __init__(self, root, port):
        cfg = open(os.path.join(HERE, "kamailio.cfg.in")).read()
        cfg = cfg.replace("%PORT%", str(port)).replace("%MODULES%", kamailio_modules + "/")
        self.cfg = os.path.join(root, "kamailio.cfg")
        open(self.cfg, "w").write(cfg)
        os.makedirs(os.path.join(root, "kamailio-run"), exist_ok=True)
        self.log = os.path.join(root, "kamailio.log")
        self.proc = subprocess.Popen(["kamailio", "-f", self.cfg, "-DD", "-E", "-Y", os.path.join(root, "kamailio-run"),
                                      "-w", root, "-m", "64", "-M", "8"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(self.log, "w"), start_new_session=True)
        self.offset = 0

    def text(self):
        return open(self.log, errors="replace").read()

    # The new lines since the last call.
    def new_lines(self):
        with open(self.log, errors="replace") as f:
            f.seek(self.offset)
            data = f.read()
            self.offset = f.tell()
        return data.splitlines()

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 15)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()


class LoopbackCapture:
    """The SIP packets to and from the proxy's port on the loopback, with the
    kernel's time stamps: INVITEs the proxy sent, and the 100 and 180 it got."""

    ETH_P_ALL, SO_TIMESTAMPNS, PACKET_OUTGOING = 0x0003, 35, 4

    def __init__(self, proxy_port):
        self.proxy_port = proxy_port
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(self.ETH_P_ALL))
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        self.sock.setsockopt(socket.SOL_SOCKET, self.SO_TIMESTAMPNS, 1)
        self.sock.bind(("lo", 0))
        self.sock.settimeout(0.2)
        self.lock = threading.Lock()
        self.events = []  # (kind, call id, seconds)
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            try:
                data, anc, _, addr = self.sock.recvmsg(65535, 64)
            except socket.timeout:
                continue
            except OSError:
                return
            # Each packet on the loopback shows twice; the sending side counts.
            if addr[2] != self.PACKET_OUTGOING or len(data) < 28 or data[0] >> 4 != 4 or data[9] != 17:
                continue
            stamp = next((struct.unpack("qq", d[:16]) for lvl, t, d in anc
                          if lvl == socket.SOL_SOCKET and t == self.SO_TIMESTAMPNS), None)
            ihl = (data[0] & 15) * 4
            src, dst = struct.unpack("!HH", data[ihl:ihl + 4])
            if self.proxy_port not in (src, dst) or stamp is None:
                continue
            text = data[ihl + 8:ihl + 8 + 2048].decode("latin-1")
            first = text.split("\r\n", 1)[0]
            m = re.search(r"(?im)^(?:Call-ID|i):\s*(\S+)", text)
            if not m:
                continue
            if src == self.proxy_port and first.startswith("INVITE "):
                kind = "invite"
            elif dst == self.proxy_port and first.startswith("SIP/2.0 100 "):
                kind = "trying"
            elif dst == self.proxy_port and first.startswith("SIP/2.0 180 "):
                kind = "ringing"
            else:
                continue
            with self.lock:
                self.events.append((kind, m.group(1), stamp[0] + stamp[1] / 1e9))

    def take(self):
        with self.lock:
            events, self.events = self.events, []
        return events

    def stop(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()


def start_capture(proxy_port):
    try:
        capture = LoopbackCapture(proxy_port)
        print("INVITE -> 180 from a capture on the loopback")
        return capture
    except (OSError, AttributeError) as e:
        print(f"no loopback capture ({e.strerror if isinstance(e, OSError) else e}): "
              "times from the proxy's log")
        return None


def start_baresip(root, port, proxy_port):
    conf = os.path.join(root, "baresip")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "config"), "w") as f:
        f.write(f"poll_method\t\tepoll\nsip_listen\t\t127.0.0.1:{port}\nsip_trans_def\t\tudp\n"
                f"module_path\t\t{baresip_modules}\nmodule\t\t\tg711.so\n"
                "module_app\t\taccount.so\nmodule_app\t\tmenu.so\n")
    with open(os.path.join(conf, "accounts"), "w") as f:
        f.write(f"<sip:bob@127.0.0.1:{proxy_port};transport=udp>;regint=600\n")
    open(os.path.join(conf, "contacts"), "w").close()
    return subprocess.Popen(["baresip", "-f", conf], stdin=subprocess.DEVNULL, stdout=open(os.path.join(root, "baresip.log"), "w"),
                            stderr=subprocess.STDOUT, start_new_session=True)


def stop(proc):
    if proc and proc.poll() is None:
        os.killpg(proc.pid, 15)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()


def main():
    proxy_port, line_port, phone_port, sipp_port = (vb.free_port() for _ in range(4))
    desk = vb.Desk(APP, registry=(
        f"[Software\\Capora\\Path]\nCAPI-Path={APP}/libcapisip.so\n"
        f"[Software\\Capora\\SIP]\nLocalPort={line_port}\nCountryCode=49\n"
        f"[Software\\Capora\\SIP\\Account1]\nRegistrar=127.0.0.1:{proxy_port}\nUser=620\n"
        "Password=secret\nExpires=600\nChannels=30\n"), msns=[("620", "Büro")], prefix="velmora-sidebyside-")
    proxy = Proxy(desk.root, proxy_port)
    phone = None
    capture = start_capture(proxy_port)
    try:
        time.sleep(0.5)
        if proxy.proc.poll() is not None:
            sys.exit("sidebyside_bench: Kamailio did not start:\n" + proxy.text()[-2000:])
        monitor = desk.start_monitor()
        phone = start_baresip(desk.root, phone_port, proxy_port)
        deadline = time.monotonic() + 20
        while not all(f"bench registered {u}" in proxy.text() for u in ("620", "bob")):
            if time.monotonic() > deadline:
                sys.exit("sidebyside_bench: lurvik and baresip did not both register at Kamailio")
            time.sleep(0.1)
        time.sleep(2)
        proxy.new_lines()
        if capture:
            capture.take()
        users = os.path.join(desk.root, "users.csv")
        open(users, "w").write("SEQUENTIAL\n620;\nbob;\n")
        names = {"620": "lurvik", "bob": "baresip"}
        pids = {"lurvik": monitor.pid, "baresip": phone.pid}
        rss_before = {n: vb.rss_kb(p) for n, p in pids.items()}
        all_times = {n: [] for n in pids}
        cpu_total = {n: 0.0 for n in pids}
        calls_each = opts["--calls"] / 2
        print(f"{opts['--calls']} calls at {opts['--rate']}/s per run, half to each phone; RSS before: "
              + ", ".join(f"{n} {kb / 1024:.1f} MB" for n, kb in rss_before.items())
              + f" (ratio {ratio(rss_before['lurvik'], rss_before['baresip']):.1f})")
        for run in range(opts["--runs"]):
            cpu0 = {n: vb.cpu_seconds(p) for n, p in pids.items()}
            rss0 = {n: vb.rss_kb(p) for n, p in pids.items()}
            sipp = subprocess.run(["sipp", f"127.0.0.1:{proxy_port}", "-sf", os.path.join(HERE, "ring_cancel.xml"),
                                   "-inf", users, "-r", str(opts["--rate"]), "-m", str(opts["--calls"]),
                                   "-i", "127.0.0.1", "-p", str(sipp_port), "-nostdin", "-timeout", "600s",
                                   "-trace_err", "-error_file", os.path.join(desk.root, f"sipp-errors-{run}.log")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  cwd=desk.root)
            time.sleep(1)
            cpu1 = {n: vb.cpu_seconds(p) for n, p in pids.items()}
            rss1 = {n: vb.rss_kb(p) for n, p in pids.items()}
            sent, rang, trying = {}, {}, {}
            for line in proxy.new_lines():
                m = re.search(r"bench invite (\S+) (\S+) (\d+\.\d+)", line)
                if m:
                    sent[m.group(1)] = (m.group(2), float(m.group(3)))
                m = re.search(r"bench (ringing|trying) (\S+) (\d+\.\d+)", line)
                if m:
                    (rang if m.group(1) == "ringing" else trying).setdefault(m.group(2), float(m.group(3)))
            if capture:
                # The proxy's log names each call's phone; the capture gives the times.
                phone_of = {ci: user for ci, (user, _) in sent.items()}
                sent, rang, trying = {}, {}, {}
                for kind, ci, t in capture.take():
                    if kind == "invite" and ci in phone_of:
                        sent.setdefault(ci, (phone_of[ci], t))
                    elif kind != "invite":
                        (rang if kind == "ringing" else trying).setdefault(ci, t)
            times = {n: [] for n in pids}
            trying_times = {n: [] for n in pids}
            for ci, (user, t) in sent.items():
                if user in names and ci in rang:
                    times[names[user]].append((rang[ci] - t) * 1000)
                if user in names and ci in trying:
                    trying_times[names[user]].append((trying[ci] - t) * 1000)
            lost = len(sent) - sum(len(v) for v in times.values())
            errors = os.path.join(desk.root, f"sipp-errors-{run}.log")
            failed = ""
            if sipp.returncode != 0 and os.path.exists(errors):
                reasons = [l.strip() for l in open(errors, errors="replace") if "Aborting call" in l or "unexpected" in l]
                failed = f" ({len(reasons)} aborted; first: {reasons[0][-120:]})" if reasons else ""
            print(f"run {run + 1}: SIPp {'all calls done' if sipp.returncode == 0 else 'failed calls (exit %d)' % sipp.returncode}"
                  f"{failed}, {len(sent)} INVITEs forwarded, {lost} without 180")
            for n in pids:
                if not times[n]:
                    continue
                cpu = (cpu1[n] - cpu0[n]) * 1000 / calls_each
                cpu_total[n] += cpu1[n] - cpu0[n]
                all_times[n] += times[n]
                print(f"  {n:8s} INVITE -> 180 median {statistics.median(times[n]):.2f} ms, "
                      f"p95 {percentile(times[n], 95):.2f} ms"
                      + (f" (its 100 Trying: median {statistics.median(trying_times[n]):.2f} ms)" if trying_times[n] else "")
                      + f"; CPU {cpu:.2f} ms per call; "
                      f"RSS {rss0[n] / 1024:.1f} -> {rss1[n] / 1024:.1f} MB")
        if not all(all_times.values()):
            sys.exit("sidebyside_bench: no call rang at one of the phones")
        med = {n: statistics.median(v) for n, v in all_times.items()}
        p95 = {n: percentile(v, 95) for n, v in all_times.items()}
        cpu = {n: cpu_total[n] * 1000 / (calls_each * opts["--runs"]) for n in pids}
        growth = {n: (vb.rss_kb(p) - rss_before[n]) / 1024 / opts["--runs"] for n, p in pids.items()}
        print("figure                       lurvik    baresip   ratio (goal)")
        print(f"INVITE -> 180 median [ms]   {med['lurvik']:7.2f}   {med['baresip']:7.2f}   "
              f"{ratio(med['lurvik'], med['baresip']):5.2f} (<= 1.0)")
        print(f"INVITE -> 180 p95 [ms]      {p95['lurvik']:7.2f}   {p95['baresip']:7.2f}   "
              f"{ratio(p95['lurvik'], p95['baresip']):5.2f} (<= 1.0)")
        print(f"CPU per call [ms]           {cpu['lurvik']:7.2f}   {cpu['baresip']:7.2f}   "
              f"{ratio(cpu['lurvik'], cpu['baresip']):5.2f} (<= 1.5)")
        print(f"RSS before [MB]             {rss_before['lurvik'] / 1024:7.1f}   {rss_before['baresip'] / 1024:7.1f}   "
              f"{ratio(rss_before['lurvik'], rss_before['baresip']):5.1f}")
        print(f"RSS growth per run [MB]     {growth['lurvik']:7.2f}   {growth['baresip']:7.2f}   "
              f"{ratio(growth['lurvik'], growth['baresip']):5.1f}")
    finally:
        if capture:
            capture.stop()
        desk.stop_monitor()
        stop(phone)
        proxy.stop()
        desk.remove()


if __name__ == "__main__":
    main()
