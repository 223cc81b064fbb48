#!/usr/bin/env python3
"""Prints the suite's table from Google Benchmark's JSON output: each operation through the
plug-in beside the same host calls made directly, their ratio, and notes on growth and scaling;
with --csv FILE also writes the figures as CSV, one row an operation, for bench/plot.py.

A figure is the time of one operation on one thread, in nanoseconds: for "pair/" benchmarks the
library_ns and baseline_ns counters, for "lib/" and "base/" benchmarks measured apart
threads / items per second. The floor, where the suite measures it, is the same host calls with
one lock and unlock of the registry's mutex each: a pair's floor_ns counter, or a "floor/"
benchmark measured apart. A pair's plain_ns counter, where it has one, is the library's ordinary
call beside an unusual one (the write after a record linked from outside). With repetitions,
medians are used."""
import argparse
import csv
import json
import re

# The CSV's columns; a figure the run did not give is left empty.
CSV_COLUMNS = ["key", "operation", "size", "threads", "library_ns", "baseline_ns", "floor_ns",
               "plain_ns"]
SIDES = ("lib", "base", "floor", "plain")


def rows(results):
    runs = results["benchmarks"]
    medians = any(r.get("aggregate_name") == "median" for r in runs)
    figures = {}  # key -> {"lib": ns, "base": ns, "floor": ns}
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
            for side in ("floor", "plain"):
                if side + "_ns" in r:
                    f[side] = r[side + "_ns"]
        elif side in ("lib", "base", "floor") and r.get("items_per_second"):
            f[side] = r.get("threads", 1) * 1e9 / r["items_per_second"]
    return figures


def order(key):
    parts = key.split("/")
    size = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
    m = re.search(r"threads:(\d+)", key)
    return (parts[0], int(m.group(1)) if m else 1, size)


def write_csv(figures, path):
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(CSV_COLUMNS)
        for key in sorted(figures, key=order):
            op, threads, size = order(key)
            fig = figures[key]
            out.writerow([key, op, size or "", threads] +
                         ["%.3f" % fig[s] if s in fig else "" for s in SIDES])


def print_table(figures):
    floors = any("floor" in f for f in figures.values())
    head = "%-52s %12s %12s %8s" % ("operation", "library ns", "baseline ns", "ratio")
    print(head + (" %10s" % "floor ns" if floors else "") + "  note")
    smallest = {}  # (operation, threads) -> (size, lib, base)
    one_thread = {}  # (operation, size) -> (lib, base)
    for key in sorted(figures, key=order):
        op, threads, size = order(key)
        lib, base = figures[key].get("lib"), figures[key].get("base")
        floor = figures[key].get("floor")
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
        if lib and floor:
            notes.append("library less floor %.1f ns" % (lib - floor))
        plain = figures[key].get("plain")
        if lib and plain:
            notes.append("x%.2f of the plain call (%.1f ns)" % (lib / plain, plain))
        line = "%-52s %12s %12s %8s" % (
            key, "%.1f" % lib if lib else "-", "%.1f" % base if base else "-",
            "%.2f" % (lib / base) if lib and base else "-")
        if floors:
            line += " %10s" % ("%.1f" % floor if floor else "-")
        print(line + "  " + "; ".join(notes))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", help="Google Benchmark's JSON output")
    parser.add_argument("--csv", help="also write the figures to this CSV file")
    args = parser.parse_args()
    with open(args.results) as f:
        figures = rows(json.load(f))
    print_table(figures)
    if args.csv:
        write_csv(figures, args.csv)


if __name__ == "__main__":
    main()
