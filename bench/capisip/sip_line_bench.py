#!/usr/bin/env python3
# Figures of the SIP line, measured with the real lurvik over libcapisip.so
# and sippeer on 127.0.0.1:
#   INVITE -> 180 Ringing (median), a marked and a blocked caller: CONNECT_IND ->
#   CONNECT_RESP (the decline), read from the driver's trace as INVITE -> 603 (median, max),
#   30 INVITEs within one second (all logged and cleared), idle CPU of the
#   monitor with a registered account (seconds per minute).
# Usage: sip_line_bench [app folder]   (default: the build's app folder)
import os, statistics, subprocess, sys, tempfile, time

# The helpers the bench scripts share lie beside this one in build/bench.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from velmora_bench import Peer, free_port, log_statuses  # noqa: E402

if len(sys.argv) > 1 and sys.argv[1].startswith("-"):
    print("usage: sip_line_bench [app folder]")
    sys.exit(0)
APP = sys.argv[1] if len(sys.argv) > 1 else "@VELMORA_APP_DIR@"
SCHEMA = "@PROJECT_SOURCE_DIR@/data/schema.sql"
MKDB = os.path.join(APP, "..", "tools", "velmora-mkdb")
IDLE_SECONDS = int(os.environ.get("SIP_BENCH_IDLE_SECONDS", "30"))

CONTACTS = """
INSERT INTO kat (id, katbez) VALUES (1, 'Familie');
INSERT INTO contact (id, anrede, titel, vname, name, firma, contbez, kat) VALUES
  (1, 'Herr', '', 'Jürgen', 'Müller', '', 'Müller, Jürgen', 1),
  (2, 'Firma', '', '', '', 'Werbung', 'Gewinnspiel-Hotline', 1);
INSERT INTO addr (cid, str, plz, ort, zusatz) VALUES (1, '', '', '', ''), (2, '', '', '', '');
INSERT INTO com (cid, kommbez, lc, vorw, number, numberof, vorwnumber, lcvorwnumber, bemerkung, autoreject) VALUES
  (1, 'Tel.Privat', '+49', '030', '1234567', '1234567', '301234567', '490301234567', '', 0),
  (2, 'Tel.Büro', '+49', '0800', '123456', '123456', '800123456', '490800123456', '', 1);
INSERT INTO blockrule (pattern, label) VALUES ('0900*', 'Werbung');
"""


def declines(trace):
    """Milliseconds from each offered INVITE to its 603, from the driver's trace."""
    offered, spans = {}, []
    for line in open(trace, encoding="utf-8", errors="replace"):
        stamp, _, text = line.rstrip("\n").partition(" ")
        h, m, sec = stamp.split(":") if stamp.count(":") == 2 else ("0", "0", "0")
        at = (int(h) * 60 + int(m)) * 60000 + float(sec) * 1000
        if text.startswith("INVITE from") and " offered as call " in text:
            offered[text.rsplit(" ", 1)[1]] = at
        elif text.startswith("call ") and text.endswith(" 603 Decline"):
            call = text.split(" ")[1]
            if call in offered:
                spans.append(at - offered.pop(call))
    return spans


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    root = tempfile.mkdtemp(prefix="sipbench-")
    for d in ("app/ads", "app/logs", "reg", "rt", "cfg"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.chmod(os.path.join(root, "rt"), 0o700)
    app, logs = os.path.join(root, "app"), os.path.join(root, "app", "logs")
    with open(os.path.join(root, "contacts.sql"), "w") as f:
        f.write(CONTACTS)
    subprocess.run([MKDB, os.path.join(app, "ads", "contact.add"), SCHEMA, os.path.join(root, "contacts.sql")],
                   check=True, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    with open(os.path.join(app, "ISDNStore"), "w") as f:
        f.write(f"[MoniOptions]\r\nSYSSTART=0\r\nLOGCOUNT=10\r\nLOGPATH={logs}\r\nINCOMING_MSN_ONLY=0\r\n"
                "SOUND=\r\nPS=0\r\nCLOSE_WND=5\r\nIWND=1\r\nCIWNDA=1\r\nWND_POS=3\r\nOUT_SCSA=0\r\nWND_COLOR=1\r\n")
    msn = bytearray(52)
    msn[0] = 3
    msn[1:4] = b"620"
    msn[21] = 4
    msn[22:26] = "Büro".encode("cp1252")
    with open(os.path.join(app, "msns"), "wb") as f:
        f.write(msn)
    line_port, registrar_port = free_port(), free_port()
    with open(os.path.join(root, "reg", "HKEY_CURRENT_USER.ini"), "w") as f:
        f.write(f"[Software\\Capora\\Path]\nCAPI-Path={APP}/libcapisip.so\n"
                f"[Software\\Capora\\SIP]\nLocalPort={line_port}\nCountryCode=49\n"
                f"[Software\\Capora\\SIP\\Account1]\nRegistrar=127.0.0.1:{registrar_port}\nUser=620\n"
                "Password=secret\nExpires=60\nChannels=30\n")
    env = dict(os.environ, VELMORA_APPDIR=app, VELMORA_REGISTRY_DIR=os.path.join(root, "reg"),
               XDG_RUNTIME_DIR=os.path.join(root, "rt"), XDG_CONFIG_HOME=os.path.join(root, "cfg"),
               VELMORA_MSGBOX_LOG="/dev/null", QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)
    trace = os.path.join(root, "capisip.trace")
    monitor_env = dict(env, VELMORA_CAPISIP_TRACE=trace)
    peer = Peer(APP, env, f"127.0.0.1:{registrar_port}", f"127.0.0.1:{line_port}")
    peer.wait("ready")
    monitor = subprocess.Popen([os.path.join(APP, "lurvik")], env=monitor_env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    log = os.path.join(logs, "call_" + time.strftime("%d%m%Y") + ".log")
    try:
        peer.wait("registered 620", 20)

        ringing = []
        for i in range(30):
            sent = time.monotonic()
            peer.say(f"call r{i} +49301234567 620")
            ringing.append(peer.wait(f"r{i} 180") - sent)
            peer.say(f"cancel r{i}")
            peer.wait(f"r{i} 487")
        print(f"INVITE -> 180 Ringing: median {statistics.median(ringing) * 1000:.1f} ms, "
              f"max {max(ringing) * 1000:.1f} ms (30 calls)")

        for kind, number in (("marked", "+49800123456"), ("blocked", "+499005551234")):
            for i in range(10):
                peer.say(f"call {kind}{i} {number} 620")
                peer.wait(f"{kind}{i} 603")
            spans = declines(trace)[-10:]
            print(f"{kind} caller, CONNECT_IND -> CONNECT_RESP (603): median {statistics.median(spans):.1f} ms, "
                  f"max {max(spans):.1f} ms (10 calls, driver trace)")

        before = len(log_statuses(log))
        start = time.monotonic()
        for i in range(30):
            peer.say(f"call b{i} 0221{i:04d} 620")
            time.sleep(max(0.0, start + (i + 1) / 31 - time.monotonic()))
        sent_within = time.monotonic() - start
        for i in range(30):
            peer.wait(f"b{i} 180", 20)
        for i in range(30):
            peer.say(f"cancel b{i}")
        for i in range(30):
            peer.wait(f"b{i} 487", 20)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            burst = log_statuses(log)[before:]
            if len(burst) >= 30 and all(s == "Aufgelegt" for s in burst):
                break
            time.sleep(0.05)
        burst = log_statuses(log)[before:]
        cleared = sum(1 for s in burst if s == "Aufgelegt")
        print(f"30 INVITEs in {sent_within:.2f} s: {len(burst)} logged, {cleared} cleared")

        time.sleep(1)
        cpu0, t0 = cpu_seconds(monitor.pid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        cpu1, t1 = cpu_seconds(monitor.pid), time.monotonic()
        print(f"idle, registered: {(cpu1 - cpu0) * 60 / (t1 - t0):.3f} s CPU per minute "
              f"(measured over {t1 - t0:.0f} s)")
    finally:
        monitor.terminate()
        monitor.wait(10)
        peer.say("quit")
        peer.proc.wait(10)


if __name__ == "__main__":
    main()
