#!/usr/bin/env python3
"""Holds the counters a drive-cycle run left in nivra.ini against what ecu-sim served.

Usage: drive_cycle_report.py --ini FILE --truth FILE --cycle CSV [--rate X] [--goal-pct P]

Prints a table: distance, injector time and elapsed time as the program counted them (section
Total; Trip and Tank must agree with it, Traffic is held against the simulator's traffic sums)
next to the simulator's truth, with the relative error; then the cycle's own distance,
integrated from its trace with the trapezoid rule, next to the program's. The simulator plays
X trace seconds per wall second, and the program integrates over wall time, so at a rate X
the program covers 1/X of the trace's distance; the trace figure is divided by X.

Exit status 0 when the distance is within the goal (default 0.5 %) of the truth, 1 when it is
not, 2 when an input is missing or unreadable.
"""

import argparse
import sys

COUNTER_SECTIONS = ("Total", "Trip", "Traffic", "Tank")


def read_profile(path):
    """The sections of a profile file as {section: {key: value}}, names lower case; the first
    section and the first key of a name win, as the program reads them."""
    sections = {}
    current = None
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            line = raw.strip()
            if line.startswith("[") and "]" in line:
                name = line[1:line.index("]")].strip().lower()
                current = sections.setdefault(name, {})
            elif current is not None and "=" in line and not line.startswith(";"):
                key, value = line.split("=", 1)
                current.setdefault(key.strip().lower(), value.strip())
    return sections


def read_counter(sections, name):
    section = sections.get(name.lower(), {})

    def number(key):
        text = section.get(key, "").replace(",", ".")
        try:
            return float(text)
        except ValueError:
            return 0.0

    return {"distance": number("trip"), "injector": number("inj"), "hours": number("time")}


def read_truth(path):
    truth = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if "=" in line:
                key, value = line.split("=", 1)
                truth[key] = float(value)
    return truth


def trace_distance_km(path):
    """Trapezoid integral of a time_s,speed_kmh trace over its whole length."""
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.strip().split(",")
            try:
                rows.append((float(parts[0]), float(parts[1])))
            except (ValueError, IndexError):
                continue  # the header
    return sum((t1 - t0) * (v0 + v1) / 2 for (t0, v0), (t1, v1) in zip(rows, rows[1:])) / 3600


def relative_pct(value, reference):
    return (value - reference) / reference * 100 if reference else float("nan")


def row(label, program, truth):
    return f"{label:<26}{program:>16.9g}{truth:>16.9g}{relative_pct(program, truth):>+12.3f} %"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ini", required=True)
    parser.add_argument("--truth", required=True)
    parser.add_argument("--cycle", required=True)
    parser.add_argument("--rate", type=float, default=1.0)
    parser.add_argument("--goal-pct", type=float, default=0.5)
    args = parser.parse_args()

    try:
        sections = read_profile(args.ini)
        truth = read_truth(args.truth)
        trace_km = trace_distance_km(args.cycle) / args.rate
    except OSError as error:
        print(f"drive_cycle_report: {error}", file=sys.stderr)
        return 2
    missing = [s for s in COUNTER_SECTIONS if s.lower() not in sections]
    if missing or "distance_km" not in truth:
        print(f"drive_cycle_report: no counters ({', '.join(missing)}) or no truth",
              file=sys.stderr)
        return 2

    counters = {name: read_counter(sections, name) for name in COUNTER_SECTIONS}
    total = counters["Total"]
    served = {"distance": truth["distance_km"], "injector": truth["injector_ms"],
              "hours": truth["hours"]}
    traffic = {"distance": truth["traffic_distance_km"],
               "injector": truth["traffic_injector_ms"], "hours": truth["traffic_hours"]}

    print(f"{'':<26}{'program':>16}{'truth':>16}{'rel. error':>14}")
    print(row("distance (km)", total["distance"], served["distance"]))
    print(row("injector time (ms)", total["injector"], served["injector"]))
    print(row("elapsed time (h)", total["hours"], served["hours"]))
    print(row("traffic distance (km)", counters["Traffic"]["distance"], traffic["distance"]))
    print(row("traffic time (h)", counters["Traffic"]["hours"], traffic["hours"]))
    print(row("distance vs trace (km)", total["distance"], trace_km)
          + ("" if args.rate == 1 else f"  (trace / rate {args.rate:g})"))
    print(f"simulator: {int(truth['requests'])} requests, {int(truth['replies'])} valid replies "
          f"over {truth['elapsed_s']:.1f} s of wall time, {truth['trace_time_s']:.1f} s of trace")
    for name in ("Trip", "Tank"):
        if counters[name] != total:
            print(f"note: {name} differs from Total: {counters[name]}")

    error_pct = abs(relative_pct(total["distance"], served["distance"]))
    verdict = "met" if error_pct <= args.goal_pct else "MISSED"
    print(f"goal: distance within {args.goal_pct} % of the truth: {verdict} ({error_pct:.3f} %)")
    return 0 if error_pct <= args.goal_pct else 1


if __name__ == "__main__":
    sys.exit(main())
