#!/usr/bin/env python3
# Peak memory of `kalvio --export` for a day of 5.6 million calls (1 GB):
# writes the day file, runs the export to each text format and prints the
# process's peak resident size (getrusage of the child) and its time. Then
# kalvio's log grid shows the day offscreen (grid_memory_bench), alone and in
# the main window: peak resident size once the grid is filled and scrolled
# through, then sorted by caller, next to the grid showing no calls.
#   export_memory_bench [calls]      (default 5,600,000; goals: export below
#                                     100 MB, the grid below 500 MB)
import os, resource, shutil, struct, subprocess, sys, tempfile, time

APP = "@VELMORA_APP_DIR@"
BENCH = "@CMAKE_BINARY_DIR@/bench"
RECORD = 192


def record(i, day_serial):
    r = bytearray(RECORD)
    struct.pack_into("<i", r, 0, 1 + i % 11)
    caller = b"030%07d" % (1000000 + i % 9000000)
    r[55] = len(caller)
    r[56:56 + len(caller)] = caller
    called = b"4711"
    r[107] = len(called)
    r[108:108 + len(called)] = called
    status = b"Angenommen" if i % 4 else b"Abwesend"
    r[164] = len(status)
    r[165:165 + len(status)] = status
    struct.pack_into("<d", r, 184, day_serial + (i % 86400) / 86400.0)
    return bytes(r)


def shown_day(env, args):
    """grid_memory_bench: the log grid (args: the day file) or kalvio's main
    window offscreen showing the newest day and scrolled through; its rows,
    seconds to show and peak RSS in MB."""
    res = subprocess.run([os.path.join(BENCH, "grid_memory_bench")] + args, capture_output=True, text=True,
                         env=dict(env, QT_QPA_PLATFORM="offscreen"))
    if res.returncode != 0:
        return None
    rows, ms, peak_kb, sort_ms, sorted_peak_kb = res.stdout.split()
    return int(rows), int(ms) / 1000, int(peak_kb) / 1024, int(sort_ms) / 1000, int(sorted_peak_kb) / 1024


def main():
    if len(sys.argv) > 1 and not sys.argv[1].isdigit():
        print("export_memory_bench [calls]   (default 5600000)")
        return
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 5_600_000
    base = tempfile.mkdtemp(prefix="export-memory-", dir=os.environ.get("BENCH_TMPDIR"))
    try:
        logs = os.path.join(base, "logs")
        os.mkdir(logs)
        with open(os.path.join(base, "ISDNStore"), "w") as ini:
            ini.write("[MoniOptions]\nLOGPATH=%s\n" % logs)
        day_serial = 38114.0  # 07.05.2004
        block = b"".join(record(i, day_serial) for i in range(100_000))
        with open(os.path.join(logs, "call_07052004.log"), "wb") as f:
            left = calls
            while left > 0:
                n = min(left, 100_000)
                f.write(block[:n * RECORD])
                left -= n
        size = os.path.getsize(os.path.join(logs, "call_07052004.log"))
        print("day file: %d calls, %.0f MB" % (calls, size / 1e6))
        env = dict(os.environ, VELMORA_APPDIR=base)
        env.pop("DISPLAY", None)
        for fmt in ("csv", "txt", "html"):
            out = os.path.join(base, "out." + fmt)
            start = time.monotonic()
            # A fresh child each time, so ru_maxrss is this export's alone.
            probe = ("import resource,subprocess,sys;"
                     "r=subprocess.run(sys.argv[1:]).returncode;"
                     "print(r, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
            res = subprocess.run([sys.executable, "-c", probe, os.path.join(APP, "kalvio"), "--export",
                                  "07.05.2004", fmt, out], env=env, capture_output=True, text=True)
            seconds = time.monotonic() - start
            code, peak_kb = res.stdout.split()
            if code != "0":
                print("%s: kalvio failed: %s" % (fmt, res.stderr.strip()))
                continue
            print("kalvio --export %-4s peak RSS %6.1f MB, %5.1f s, output %.0f MB"
                  % (fmt, int(peak_kb) / 1024, seconds, os.path.getsize(out) / 1e6))
            os.unlink(out)
        day_file = os.path.join(logs, "call_07052004.log")
        for what, args in (("log grid", [day_file]), ("main window", [])):
            shown = shown_day(env, args)
            if shown is None:
                print("%s: grid_memory_bench failed" % what)
            else:
                print("kalvio %-11s showing the day  peak RSS %6.1f MB, %5.1f s, %d rows"
                      % (what, shown[2], shown[1], shown[0]))
                print("kalvio %-11s sorted by caller peak RSS %6.1f MB, %5.1f s" % (what, shown[4], shown[3]))
        # The same on a day without calls, for comparison.
        open(day_file, "wb").close()
        shown = shown_day(env, [day_file])
        if shown is not None:
            print("kalvio log grid   showing no calls peak RSS %6.1f MB" % shown[2])
    finally:
        shutil.rmtree(base)


main()
