#!/usr/bin/env python3
"""Draws the benchmarks' figures as SVG plots with gnuplot, from the CSV files they write:

    bench/plot.py --out DIR [--suite results.csv] [--load ldap_load.csv]

From the suite's CSV (bench/table.py --csv): for every operation measured at several sizes on one
thread, its cost against the size (cost_<operation>.svg: the library, the host's calls made
directly, and the floor where measured: the host's calls with one lock and unlock of the
registry's mutex; beside an unusual call, the library's plain one where measured), and the
library's own share (share_<operation>.svg: library less host, less
the floor); for every operation measured from several threads, the throughput of all
threads together against the threads (threads_<operation>.svg, library, host and floor at each
size).
From bench/ldap_load.sh's CSV: the load time and the peak memory against the entries, for
ldapsearch, zarvns-host --ldap and --directory (load_time.svg, load_memory.svg, the memory target
beside). Prints the path of every file written; exits 2 when gnuplot is missing or a CSV lacks
a column it needs."""
import argparse
import csv
import os
import shutil
import subprocess
import sys

# Line styles: one colour a series (or a size), the host's lines dashed, the floor dotted.
COLOURS = ["#1f5fa8", "#c2410c", "#15803d", "#7e22ce", "#a16207", "#0e7490", "#be123c"]
# The library's own share (library less host) an operation's figures are held to.
SHARE_TARGETS = {"streams_validate_registered": 25, "streams_write_registered": 25}
TERMINAL = 'set terminal svg size 640,480 dynamic noenhanced font "sans,11" background rgb "white"'


class Series:
    """One line of a plot: its title in the key, its points (x, y) and its style."""

    def __init__(self, title, points, colour, dash=1, point=7):
        self.title = title
        self.points = sorted(points)
        self.colour = colour
        self.dash = dash
        self.point = point


def number(text):
    return float(text) if text not in ("", None) else None


def size_label(n):
    """10, 1k, 10k, 1M: the sizes as the tics show them (1,006 entries as 1k)."""
    for unit, suffix in ((1000000, "M"), (1000, "k")):
        if n >= unit:
            v = n / unit
            return ("%d" % round(v) if v >= 10 or abs(v - round(v)) < 0.05 else "%.1f" % v) + suffix
    return "%g" % n


def gnuplot_script(path, title, xlabel, ylabel, series, logy=False, xtics=None):
    lines = [TERMINAL, 'set output "%s"' % path.replace('"', '\\"'),
             'set title "%s"' % title, 'set xlabel "%s"' % xlabel, 'set ylabel "%s"' % ylabel,
             "set logscale x 10", "set grid", "set key below left Left reverse"]
    if logy:
        lines.append("set logscale y 10")
    elif all(y >= 0 for s in series for _, y in s.points):
        lines.append("set yrange [0:*]")
    if xtics:
        lines.append("set xrange [%g:%g]" % (min(xtics) / 1.5, max(xtics) * 1.5))
        lines.append("set xtics (%s)" % ", ".join('"%s" %g' % (size_label(x), x) for x in xtics))
    for i, s in enumerate(series):
        lines.append("$d%d << EOD" % i)
        lines.extend("%r %r" % (x, y) for x, y in s.points)
        lines.append("EOD")
    plots = ['$d%d using 1:2 with linespoints lw 2 pt %d ps 0.8 dt %d lc rgb "%s" title "%s"'
             % (i, s.point, s.dash, s.colour, s.title.replace('"', "'")) for i, s in enumerate(series)]
    lines.append("plot " + ", \\\n     ".join(plots))
    return "\n".join(lines) + "\n"


def draw(path, title, xlabel, ylabel, series, xtics=None, linear=False):
    series = [s for s in series if s.points]
    if not series:  # an operation with no figure of this kind (the heap per record)
        return
    ys = [y for s in series for _, y in s.points]
    # A figure that spans more than a factor of 30 (a walk against a look-up) needs a log scale.
    logy = not linear and bool(ys) and min(ys) > 0 and max(ys) > 30 * min(ys)
    script = gnuplot_script(path, title, xlabel, ylabel, series, logy, xtics)
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(path)


def fail(message):
    print("plot.py: " + message, file=sys.stderr)
    sys.exit(2)


def read_csv(path, needed):
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        missing = [c for c in needed if c not in (reader.fieldnames or [])]
        if missing:
            fail("%s lacks the columns %s" % (path, ", ".join(missing)))
        return list(reader)


def suite_plots(path, out):
    rows = read_csv(path, ["key", "operation", "size", "threads", "library_ns", "baseline_ns"])
    # Cost against size: one thread, the paired row where the suite has both kinds.
    sized = {}  # operation -> size -> row
    for r in rows:
        if r["size"] and r["threads"] == "1":
            paired = "threads:" not in r["key"]
            mine = sized.setdefault(r["operation"], {})
            if paired or int(r["size"]) not in mine:
                mine[int(r["size"])] = r
    for op, by_size in sorted(sized.items()):
        if len(by_size) < 2:
            continue
        sides = [("library", "library_ns", 1), ("host", "baseline_ns", 2),
                 ("floor: host + one lock of the mutex", "floor_ns", 3),
                 ("library, the plain call", "plain_ns", 4)]
        series = []
        for i, (title, column, dash) in enumerate(sides):
            points = [(n, number(r.get(column))) for n, r in by_size.items()]
            series.append(Series(title, [(n, y) for n, y in points if y is not None],
                                 COLOURS[i], dash))
        draw(os.path.join(out, "cost_%s.svg" % op), op + ": one operation on one thread",
             "size (streams or reports registered)", "ns per operation", series,
             xtics=sorted(by_size))
        # The library's own share: what it adds to the host's calls, and to the floor.
        share = []
        for i, (title, column, dash) in enumerate(sides[1:3]):
            points = [(n, number(r["library_ns"]) - number(r.get(column))) for n, r in by_size.items()
                      if number(r["library_ns"]) is not None and number(r.get(column)) is not None]
            share.append(Series("library less " + title.split(":")[0], points, COLOURS[i + 1],
                                dash if column == "floor_ns" else 1))
        if op in SHARE_TARGETS:
            share.append(Series("target: %g ns" % SHARE_TARGETS[op],
                                [(n, SHARE_TARGETS[op]) for n in by_size], COLOURS[3], 2, 2))
        draw(os.path.join(out, "share_%s.svg" % op), op + ": the library's own share",
             "size (streams or reports registered)", "ns per operation", share,
             xtics=sorted(by_size), linear=True)
    # Throughput against threads: every size, library and host, from the rows measured apart
    # at each thread count (a paired row is one thread only).
    threaded = {}  # operation -> size -> threads -> row
    for r in rows:
        if "threads:" in r["key"]:
            threaded.setdefault(r["operation"], {}).setdefault(r["size"], {})[int(r["threads"])] = r
    for op, by_size in sorted(threaded.items()):
        series = []
        threads = set()
        sizes = sorted(by_size, key=lambda size: int(size or 0))
        for k, size in enumerate(s for s in sizes if len(by_size[s]) > 1):
            threads |= set(by_size[size])
            at = " at %s" % size_label(int(size)) if size else ""
            for title, column, dash, point in (("library", "library_ns", 1, 7),
                                               ("host", "baseline_ns", 2, 6),
                                               ("floor", "floor_ns", 3, 8)):
                points = [(t, t * 1e3 / number(r.get(column))) for t, r in by_size[size].items()
                          if number(r.get(column))]
                series.append(Series(title + at, points, COLOURS[k % len(COLOURS)], dash, point))
        if series:
            draw(os.path.join(out, "threads_%s.svg" % op), op + ": all threads together",
                 "threads", "million operations per second", series, xtics=sorted(threads))


def load_plots(path, out):
    rows = read_csv(path, ["entries", "ldif_bytes", "ldapsearch_s", "ldapsearch_peak_kib",
                           "ldap_s", "ldap_peak_kib", "directory_s", "directory_peak_kib",
                           "memory_target_bytes"])
    readers = [("ldapsearch -E pr=1000 > /dev/null", "ldapsearch"),
               ("zarvns-host --ldap", "ldap"), ("zarvns-host --directory", "directory")]
    entries = sorted(int(r["entries"]) for r in rows)

    def column(name, scale=1.0):
        return [(int(r["entries"]), number(r[name]) * scale) for r in rows if number(r[name])]

    times = [Series(title, column(c + "_s"), COLOURS[i]) for i, (title, c) in enumerate(readers)]
    draw(os.path.join(out, "load_time.svg"), "Reading a tree from slapd", "entries", "seconds",
         times, xtics=entries)
    mib = 1.0 / 1024
    memory = [Series(title, column(c + "_peak_kib", mib), COLOURS[i]) for i, (title, c) in enumerate(readers)]
    memory.append(Series("target: 2x the LDIF + 300 B an entry",
                         column("memory_target_bytes", mib * mib), COLOURS[3], 2, 2))
    memory.append(Series("the LDIF's size", column("ldif_bytes", mib * mib), COLOURS[4], 3, 1))
    draw(os.path.join(out, "load_memory.svg"), "Peak memory (maximum resident set)", "entries",
         "MiB", memory, xtics=entries)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder for the SVG files")
    parser.add_argument("--suite", help="the suite's CSV (bench/table.py --csv)")
    parser.add_argument("--load", help="bench/ldap_load.sh's CSV")
    args = parser.parse_args()
    if not shutil.which("gnuplot"):
        fail("gnuplot is not installed (scripts/deps.sh bench)")
    if not args.suite and not args.load:
        parser.error("give --suite, --load or both")
    os.makedirs(args.out, exist_ok=True)
    # The figures of an earlier drawing go first, so that none of an operation no longer measured
    # stays beside the new ones.
    kinds = (("cost_", "share_", "threads_") if args.suite else ()) + (("load_",) if args.load else ())
    for name in os.listdir(args.out):
        if name.endswith(".svg") and name.startswith(kinds):
            os.remove(os.path.join(args.out, name))
    if args.suite:
        suite_plots(args.suite, args.out)
    if args.load:
        load_plots(args.load, args.out)


if __name__ == "__main__":
    main()
