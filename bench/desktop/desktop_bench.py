#!/usr/bin/env python3
"""Desktop figures on a private X server (Xvfb), printed as medians:

- alert window painted: from the exchange sending CONNECT_IND (its trace)
  until lurvik has painted and flushed the window (VELMORA_LURVIK_TIMING),
  for a call after a quiet time (the window appears) and for a call while
  the window is up (a message is added); goal < 16 ms;
- second start: from starting a second kalvio until the running kalvio's
  window is on top of another window raised above it before; goal < 300 ms.
  (Without a window manager the X server refuses the focus to a request
  stamped before the other window took it, so the focus is not measured.)

Needs the build's lurvik, kalvio, kestrin and libcapisim.so, Xvfb, xdotool and xwininfo;
says what is missing and skips that figure.
"""
import os, re, shutil, socket, statistics, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from velmora_bench import APP, Desk, connect_exchange, wait  # noqa: E402


def start_xvfb():
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return proc, ":" + number.decode().strip()






def trace_epoch_ms(line):
    """The trace's local "hh:mm:ss.mmm" of today as epoch milliseconds."""
    h, m, s = line.split()[0].split(":")
    midnight = time.mktime(time.localtime()[:3] + (0, 0, 0, 0, 0, -1))
    return (midnight + (int(h) * 60 + int(m)) * 60 + float(s)) * 1000


def alert_figures(display):
    desk = Desk(registry="[Software\\Capora\\Path]\nCAPI-Path=%s\n" % os.path.join(APP, "libcapisim.so"))
    store = os.path.join(desk.app, "ISDNStore")
    # The window hides itself one second after a call, so a call after a pause shows it anew.
    text = open(store).read().replace("CLOSE_WND=5", "CLOSE_WND=1")
    open(store, "w").write(text)
    trace = os.path.join(desk.root, "capi.trace")
    err = open(os.path.join(desk.root, "lurvik.err"), "w+")
    env = dict(desk.env, QT_QPA_PLATFORM="xcb", DISPLAY=display, VELMORA_LURVIK_TIMING="1",
               VELMORA_CAPISIM_TRACE=trace)
    lurvik = subprocess.Popen([os.path.join(APP, "lurvik")], env=env, stderr=err, start_new_session=True)
    try:
        ex = connect_exchange(desk)
        if ex is None:
            print("  alert window: lurvik did not register")
            return

        def painted():
            err.seek(0)
            return [int(v) for v in re.findall(r"lurvik: alert painted (\d+)", err.read())]

        def one_call(pause):
            time.sleep(pause)
            before = len(painted())
            reply = ex.request("call 0301234567 to 4711 cip 1")
            call = int(reply[-1].split()[2])
            ok = wait(lambda: len(painted()) > before, 5)
            ind = [l for l in open(trace).read().splitlines() if " CONNECT_IND " in l and " send " in l]
            ex.request("hangup %d caller" % call)
            return painted()[-1] - trace_epoch_ms(ind[-1]) if ok and ind else None

        one_call(0.5)  # the first call also loads fonts and images
        appearing = [one_call(1.8) for _ in range(15)]
        added = [one_call(0.25) for _ in range(15)]
        for what, values in (("window appears", appearing), ("message added", added)):
            got = [v for v in values if v is not None]
            if got:
                print("  alert painted after CONNECT_IND, %-15s median %5.1f ms  (max %5.1f, n=%d; goal < 16 ms)"
                      % (what + ":", statistics.median(got), max(got), len(got)))
            else:
                print("  alert painted, %s: no figure (see %s)" % (what, err.name))
    finally:
        os.killpg(lurvik.pid, 15)
        lurvik.wait(15)
        desk.remove()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, env=xenv).stdout.split()


def stacking():
    """The root's child windows, top-most first."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, env=xenv).stdout
    return [int(l.split()[0], 16) for l in out.splitlines() if l.strip().startswith("0x")]


def second_start_figures(display):
    desk = Desk()
    env = dict(desk.env, QT_QPA_PLATFORM="xcb", DISPLAY=display)
    first = subprocess.Popen([os.path.join(APP, "kalvio")], env=env, stderr=subprocess.DEVNULL, start_new_session=True)
    other = subprocess.Popen([os.path.join(APP, "kestrin")], env=env, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        windows = {}
        for name, proc in (("kalvio", first), ("kestrin", other)):
            if not wait(lambda: bool(xdotool("search", "--onlyvisible", "--pid", str(proc.pid))), 30, 0.05):
                print("  second start: %s shows no window" % name)
                return
            windows[name] = int(xdotool("search", "--onlyvisible", "--pid", str(proc.pid))[0])

        def on_top(name, below):
            order = stacking()
            return windows[name] in order and order.index(windows[name]) < order.index(windows[below])

        times = []
        for _ in range(10):
            xdotool("windowraise", str(windows["kestrin"]))
            if not wait(lambda: on_top("kestrin", "kalvio"), 5, 0.01):
                print("  second start: kestrin does not come above kalvio")
                return
            t0 = time.monotonic()
            second = subprocess.Popen([os.path.join(APP, "kalvio")], env=env, stderr=subprocess.DEVNULL)
            if wait(lambda: on_top("kalvio", "kestrin"), 5, 0.002):
                times.append((time.monotonic() - t0) * 1000)
            if second.wait(10) != 0:
                print("  second start ended with %d" % second.returncode)
        if times:
            print("  second kalvio start -> running window on top: median %5.1f ms  (max %5.1f, n=%d; goal < 300 ms)"
                  % (statistics.median(times), max(times), len(times)))
        else:
            print("  second start: the running window never came on top")
    finally:
        for proc in (first, other):
            os.killpg(proc.pid, 15)
            proc.wait(15)
        desk.remove()


missing = [tool for tool in ("Xvfb", "xdotool", "xwininfo") if not shutil.which(tool)]
if missing:
    print("desktop figures skipped: %s not installed (scripts/setup-deps)" % ", ".join(missing))
    sys.exit(0)
xvfb, xdisplay = start_xvfb()
xenv = dict(os.environ, DISPLAY=xdisplay)
try:
    print("desktop figures on Xvfb %s:" % xdisplay)
    alert_figures(xdisplay)
    second_start_figures(xdisplay)
finally:
    xvfb.terminate()
    xvfb.wait()
