#!/usr/bin/env python3
"""The benchmarks' plots from small fixtures: bench/table.py --csv on a fixture of the suite's JSON
output, then bench/plot.py on that CSV and on a fixture of bench/ldap_load.sh's CSV; each SVG
must exist, be well-formed XML and draw exactly the expected series, each with one mark a point.

    plot_test.py WORK_DIR"""
import csv
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "bench")
SVG = "{http://www.w3.org/2000/svg}"
LINK = "{http://www.w3.org/1999/xlink}href"

# The suite's CSV: key -> (library_ns, baseline_ns, floor_ns, plain_ns), "" where the run gave
# none. The medians, not the means beside them; the floor from a pair's counter or from a row
# measured apart; a failed run left out.
CSV_ROWS = {
    "streams_validate_registered/10": ("36.500", "17.200", "26.000", ""),
    "streams_validate_registered/1000000": ("110.300", "56.700", "70.200", ""),
    "streams_write_registered/10000": ("47.000", "30.800", "", ""),
    "streams_write_after_outside_push/10": ("2300000.000", "1.000", "1520000.000", "1.100"),
    "streams_write_after_outside_push/100000": ("2.100", "1.000", "1.900", "1.200"),
    "streams_validate_write_close/1000000/threads:8": ("1760.000", "1738.000", "", ""),
    "streams_validate_write_close/10000/threads:8": ("1601.600", "1581.580", "1200.000", ""),
}
ABSENT_ROWS = ["streams_validate_write_close/1000000/threads:16"]

FLOOR = "floor: host + one lock of the mutex"
READERS = ["ldapsearch -E pr=1000 > /dev/null", "zarvns-host --ldap", "zarvns-host --directory"]
# Each file the fixtures give: its series, and the points each draws.
FIGURES = {
    "cost_streams_validate_registered.svg": {"library": 3, "host": 3, FLOOR: 3},
    "cost_streams_write_registered.svg": {"library": 3, "host": 3},
    "cost_streams_write_after_outside_push.svg": {
        "library": 2, "host": 2, FLOOR: 2, "library, the plain call": 2},
    "share_streams_validate_registered.svg": {
        "library less host": 3, "library less floor": 3, "target: 25 ns": 3},
    "share_streams_write_registered.svg": {"library less host": 3, "target: 25 ns": 3},
    "share_streams_write_after_outside_push.svg": {"library less host": 2, "library less floor": 2},
    # Measured apart, from one thread at two sizes as from several threads.
    "cost_streams_validate_write_close.svg": {"library": 2, "host": 2, FLOOR: 1},
    "share_streams_validate_write_close.svg": {"library less host": 2, "library less floor": 1},
    # The floor measured at one size only.
    "threads_streams_validate_write_close.svg": {
        "library at 10k": 3, "host at 10k": 3, "floor at 10k": 3, "library at 1M": 3,
        "host at 1M": 3},
    "load_time.svg": {r: 3 for r in READERS},
    "load_memory.svg": dict({r: 3 for r in READERS},
                            **{"target: 2x the LDIF + 300 B an entry": 3, "the LDIF's size": 3}),
}
# Operations measured at one size or on one thread only get no plot of that kind, nor a figure
# of no time (the heap per record).
NO_FIGURE = ["cost_verb5_guid_to_uid.svg", "threads_streams_validate_registered.svg",
             "cost_streams_index_bytes.svg", "share_streams_index_bytes.svg"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)


def drawn_series(path):
    """The series a gnuplot SVG draws: the title in the key -> the marks drawn at its points
    (gnuplot draws one more mark beside the title in the key)."""
    series = {}
    for group in ET.parse(path).getroot().iter(SVG + "g"):
        if not group.get("id", "").startswith("gnuplot_plot_"):
            continue
        titles = [t.text for t in group.iter(SVG + "text") if t.text]
        marks = [u for u in group.iter(SVG + "use") if u.get(LINK, "").startswith("#gpPt")]
        if titles:
            series[titles[0]] = len(marks) - 1
    return series


def main(work):
    os.makedirs(work, exist_ok=True)
    for name in os.listdir(work):
        if name.endswith(".svg"):
            os.remove(os.path.join(work, name))
    # A figure of an earlier drawing, of an operation the fixture does not have.
    stale = os.path.join(work, "cost_streams_gone.svg")
    with open(stale, "w") as f:
        f.write("<svg/>")
    results = os.path.join(work, "results.csv")
    subprocess.run([sys.executable, os.path.join(BENCH, "table.py"),
                    os.path.join(HERE, "suite_results.json"), "--csv", results],
                   check=True, stdout=subprocess.DEVNULL)
    with open(results, newline="") as f:
        rows = {r["key"]: r for r in csv.DictReader(f)}
    for key, want in CSV_ROWS.items():
        got = rows.get(key)
        check(got is not None, "%s: a row of the CSV" % key)
        if got:
            figures = (got["library_ns"], got["baseline_ns"], got["floor_ns"], got["plain_ns"])
            check(figures == want, "%s: figures %s, expected %s" % (key, figures, want))
    for key in ABSENT_ROWS:
        check(key not in rows, "%s: left out of the CSV" % key)

    plotted = subprocess.run([sys.executable, os.path.join(BENCH, "plot.py"), "--out", work,
                              "--suite", results, "--load", os.path.join(HERE, "ldap_load.csv")],
                             check=True, capture_output=True, text=True).stdout.split()
    for name, want in FIGURES.items():
        path = os.path.join(work, name)
        check(path in plotted, "%s: named on the standard output" % name)
        if not os.path.exists(path):
            check(False, "%s: written" % name)
            continue
        try:
            got = drawn_series(path)
        except ET.ParseError as e:
            check(False, "%s: well-formed XML (%s)" % (name, e))
            continue
        check(got == want, "%s: series and their points %s, expected %s" % (name, got, want))
    check(not os.path.exists(stale), "an earlier drawing's figure taken away")
    for name in NO_FIGURE:
        check(not os.path.exists(os.path.join(work, name)), "%s: not drawn" % name)

    # A CSV without a column the plot needs is refused by name, with no figure drawn.
    broken = os.path.join(work, "broken.csv")
    with open(broken, "w") as f:
        f.write("users,entries,ldif_bytes\n10,16,1000\n")
    refused = subprocess.run([sys.executable, os.path.join(BENCH, "plot.py"), "--out",
                              os.path.join(work, "broken"), "--load", broken],
                             capture_output=True, text=True)
    check(refused.returncode == 2 and "ldapsearch_s" in refused.stderr,
          "a load CSV without its columns: exit 2 naming them (%d, %r)"
          % (refused.returncode, refused.stderr))
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("every plot as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
