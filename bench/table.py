#!/usr/bin/env python3
"""Prints the suite's table from Google Benchmark's JSON output: each operation through the
plug-in beside the same host calls made directly, their ratio, and notes on growth and scaling.

A figure is the time of one operation on one thread, in nanoseconds: for "pair/" benchmarks the
library_ns and baseline_ns counters, for "lib/" and "base/" benchmarks measured apart
threads / items per second. With repetitions, medians are used."""
import json
import re
import sys


def rows(results):
    runs = results["benchmarks"]
    medians = any(r.get("aggregate_name") == "median" for r in runs)
    figures = {}  # key -> {"lib": ns, "base": ns}
    for r in runs:
        if medians and r.get("aggregate_name") != "median":
            continue
        if r.get("error_occurred"):
            continue
        side, _, key = r["run_name"].partition("/")
        key = key.replace("/real_time", "")
        f = figures.setdefault(key, {})
        if side == "pair":
            f["lib"], f["base"] = r["library_ns"], r["baseline_ns"]
        elif side in ("lib", "base") and r.get("items_per_second"):
            f[side] = r.get("threads", 1) * 1e9 / r["items_per_second"]
    return figures


def order(key):
    parts = key.split("/")
    size = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
    m = re.search(r"threads:(\d+)", key)
    return (parts[0], int(m.group(1)) if m else 1, size)


def main(path):
    with open(path) as f:
        figures = rows(json.load(f))
    print("%-52s %12s %12s %8s  %s" % ("operation", "library ns", "baseline ns", "ratio", "note"))
    smallest = {}  # (operation, threads) -> (size, lib, base)
    one_thread = {}  # (operation, size) -> (lib, base)
    for key in sorted(figures, key=order):
        op, threads, size = order(key)
        lib, base = figures[key].get("lib"), figures[key].get("base")
        notes = []
        if size and lib and base:
            first = smallest.setdefault((op, threads), (size, lib, base))
            if first[0] != size:
                grew_lib, grew_base = lib / first[1], base / first[2]
                note = "x%.0f library, x%.1f baseline from %d" % (grew_lib, grew_base, first[0])
                if grew_lib > 3 * grew_base:
                    note += " - GROWS WITH THE SIZE"
                notes.append(note)
        if lib and base:
            if threads == 1:
                one_thread[(op, size)] = (lib, base)
            elif (op, size) in one_thread:
                l1, b1 = one_thread[(op, size)]
                notes.append("throughput x%.1f library, x%.1f baseline of 1 thread"
                             % (threads * l1 / lib, threads * b1 / base))
        print("%-52s %12s %12s %8s  %s" % (
            key, "%.1f" % lib if lib else "-", "%.1f" % base if base else "-",
            "%.2f" % (lib / base) if lib and base else "-", "; ".join(notes)))


if __name__ == "__main__":
    main(sys.argv[1])
