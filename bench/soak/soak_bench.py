#!/usr/bin/env python3
# Memory of a long-running monitor: lurvik takes calls as fast as it can,
# first through the simulated exchange, then over SIP (sippeer as registrar
# and caller), and its resident memory is sampled every 1,000 calls. Prints
# the samples and the growth from call 1,000 to the last (goals: < 2 MB over
# 100,000 exchange calls, < 1 MB over 10,000 SIP calls), and the idle memory
# with a registered SIP account (goal < 40 MB).
# The SIP calls come at --sip-rate a second: the SIP stack keeps each ended
# transaction for half a minute, so that store is full (and no growth of
# ours) by call 1,000.
# Usage: soak_bench [--calls N] [--sip-calls N] [--sip-rate N] [--every N] [app folder]
#   (a Release build gives the real figures; default: this build's app folder)
import os, socket, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_bench as vb

opts, APP = vb.bench_options({"--calls": 100000, "--sip-calls": 10000, "--every": 1000, "--sip-rate": 30},
                             "soak_bench [--calls N] [--sip-calls N] [--sip-rate N] [--every N] [app folder]")
EVERY = opts["--every"]






def settled(log, count):
    """All `count` records are on disk and the last one was rewritten."""
    return vb.log_record_count(log) >= count and vb.log_statuses(log, count - 1)[:1] == ["Aufgelegt"]


def report(name, samples, goal_mb):
    print(f"{name}: RSS every {EVERY} calls (MB):")
    for i in range(0, len(samples), 10):
        print("  " + " ".join(f"{kb / 1024:6.1f}" for _, kb in samples[i:i + 10]))
    if len(samples) >= 2:
        (c0, kb0), (c1, kb1) = samples[0], samples[-1]
        grow = (kb1 - kb0) / 1024
        print(f"{name}: growth from call {c0} to call {c1}: {grow:+.2f} MB "
              f"({(kb1 - kb0) * 1024 / max(1, c1 - c0):+.1f} bytes per call; goal < {goal_mb} MB)")


def exchange_soak(calls):
    desk = vb.Desk(APP, registry="[Software\\Capora\\Path]\nCAPI-Path=%s\n" % os.path.join(APP, "libcapisim.so"),
                   msns=[("4711", "Büro")], prefix="velmora-soak-")
    with open(os.path.join(desk.root, "sim.conf"), "w") as f:
        f.write("controller 30\n")
    desk.env["VELMORA_CAPISIM_CONFIG"] = os.path.join(desk.root, "sim.conf")
    monitor = desk.start_monitor()
    ex = vb.connect_exchange(desk)
    if ex is None:
        sys.exit("soak_bench: lurvik did not register at the simulated exchange")
    samples, batch, t0, cpu0 = [], 10, time.monotonic(), vb.cpu_seconds(monitor.pid)
    try:
        for start in range(0, calls, batch):
            ids = [int(ex.request(f"call 0221{(start + i) % 1000000:06d} to 4711 cip 1")[-1].split()[2])
                   for i in range(batch)]
            for cid in ids:
                if not vb.wait(lambda: "answer alert" in ex.request(f"state {cid}")[0], 30, 0):
                    sys.exit(f"soak_bench: call {start} was never alerted")
            for cid in ids:
                ex.request(f"hangup {cid} caller")
            done = start + batch
            if done % EVERY == 0:
                if not vb.wait(lambda: settled(desk.log, done), 60, 0.005):
                    sys.exit(f"soak_bench: the log does not hold {done} ended calls")
                ex.request("reset")  # the exchange keeps ended calls for 'state'
                samples.append((done, vb.rss_kb(monitor.pid)))
        took, cpu = time.monotonic() - t0, vb.cpu_seconds(monitor.pid) - cpu0
        print(f"exchange: {calls} calls in {took:.0f} s ({calls / took:.0f} calls/s), "
              f"monitor CPU {cpu * 1000 / calls:.2f} ms per call")
        report("exchange", samples, 2)
    finally:
        desk.remove()


def sip_soak(calls):
    line_port, registrar_port = vb.free_port(), vb.free_port()
    desk = vb.Desk(APP, registry=(
        f"[Software\\Capora\\Path]\nCAPI-Path={APP}/libcapisip.so\n"
        f"[Software\\Capora\\SIP]\nLocalPort={line_port}\nCountryCode=49\n"
        f"[Software\\Capora\\SIP\\Account1]\nRegistrar=127.0.0.1:{registrar_port}\nUser=620\n"
        "Password=secret\nExpires=600\nChannels=30\n"), msns=[("620", "Büro")], prefix="velmora-soak-sip-")
    peer = vb.Peer(APP, desk.env, f"127.0.0.1:{registrar_port}", f"127.0.0.1:{line_port}")
    peer.wait("ready")
    monitor = desk.start_monitor()
    samples = []
    try:
        peer.wait("registered 620", 20)
        time.sleep(2)
        print(f"sip: idle with a registered account: RSS {vb.rss_kb(monitor.pid) / 1024:.1f} MB (goal < 40 MB)")
        t0, cpu0 = time.monotonic(), vb.cpu_seconds(monitor.pid)
        for i in range(calls):
            time.sleep(max(0.0, t0 + i / opts["--sip-rate"] - time.monotonic()))
            peer.say(f"call s{i} 0221{i % 1000000:06d} 620")
            peer.wait(f"s{i} 180", 20)
            peer.say(f"cancel s{i}")
            peer.wait(f"s{i} 487", 20)
            peer.forget()
            if (i + 1) % EVERY == 0:
                if not vb.wait(lambda: settled(desk.log, i + 1), 60, 0.005):
                    sys.exit(f"soak_bench: the log does not hold {i + 1} ended SIP calls")
                samples.append((i + 1, vb.rss_kb(monitor.pid)))
        took, cpu = time.monotonic() - t0, vb.cpu_seconds(monitor.pid) - cpu0
        print(f"sip: {calls} calls in {took:.0f} s ({calls / took:.0f} calls/s), "
              f"monitor CPU {cpu * 1000 / calls:.2f} ms per call")
        report("sip", samples, 1)
    finally:
        desk.stop_monitor()
        peer.quit()
        desk.remove()


if opts["--calls"] > 0:
    exchange_soak(opts["--calls"])
if opts["--sip-calls"] > 0:
    sip_soak(opts["--sip-calls"])
