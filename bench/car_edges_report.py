#!/usr/bin/env python3
"""Holds what nivra.ini kept after each car_edges.sh case against what ecu-sim served.

Usage: car_edges_report.py CASE_DIR...

Each CASE_DIR holds saved.ini (the file after the run), truth.txt (the simulator's last truth)
and facts.txt, KEY=VALUE lines the script wrote: stored_km and stored_hours (the Total the
file held before the run, default 0), served_from_km and served_from_hours (the truth at the
moment the file appeared, for a file that was not there at start), tank_expected (the Tank
distance the run should leave), note (repeatable), skipped or failed (a reason).

Prints one row a case: the Total distance in the file, what the run added to it, the distance
served, the difference in km and as seconds of driving at 50 km/h, the difference in counted
time in seconds, and the notes. Exit status 0, or 2 when an input cannot be read.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive_cycle_report import read_counter, read_profile, read_truth  # noqa: E402

SPEED_KMH = 50.0
HEADER = (f"{'case':<22}{'Total km':>11}{'counted km':>12}{'served km':>11}"
          f"{'diff km':>10}{'diff s':>8}{'time diff s':>13}  notes")


def read_facts(path):
    facts = {"note": []}
    with open(path) as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if not sep:
                continue
            if key == "note":
                facts["note"].append(value)
            else:
                facts[key] = value
    return facts


def case_row(case_dir):
    name = os.path.basename(os.path.normpath(case_dir))
    facts = read_facts(os.path.join(case_dir, "facts.txt"))
    if "skipped" in facts:
        return f"{name:<22}skipped: {facts['skipped']}"
    if "failed" in facts:
        return f"{name:<22}RUN FAILED: {facts['failed']} (see {case_dir})"

    truth = read_truth(os.path.join(case_dir, "truth.txt"))
    notes = list(facts["note"])
    ini_path = os.path.join(case_dir, "saved.ini")
    sections = read_profile(ini_path) if os.path.exists(ini_path) else {}
    served_km, served_h = truth["distance_km"], truth["hours"]
    if "total" not in sections:
        notes.insert(0, "no [Total] in the file")
        return (f"{name:<22}{'-':>11}{'-':>12}{served_km:>11.4f}{'-':>10}{'-':>8}{'-':>13}  "
                + "; ".join(notes))

    total = read_counter(sections, "Total")
    stored_km = float(facts.get("stored_km", 0))
    stored_h = float(facts.get("stored_hours", 0))
    counted_km = total["distance"] - stored_km
    counted_h = total["hours"] - stored_h
    diff_km = counted_km - served_km
    diff_s = diff_km / SPEED_KMH * 3600
    time_diff_s = (counted_h - served_h) * 3600

    if "served_from_km" in facts:
        since_km = served_km - float(facts["served_from_km"])
        since_h = served_h - float(facts["served_from_hours"])
        notes.append(f"served since the file appeared {since_km:.4f} km ({since_h * 3600:.1f} s); "
                     f"counted - that {counted_km - since_km:+.4f} km "
                     f"({(counted_km - since_km) / SPEED_KMH * 3600:+.1f} s)")
    if "tank_expected" in facts:
        tank = read_counter(sections, "Tank")
        notes.insert(0, f"Tank trip={tank['distance']:g} inj={tank['injector']:g} "
                        f"time={tank['hours']:g} (expected {facts['tank_expected']})")
    if stored_km:
        notes.append(f"stored Total {stored_km:g} km")
    return (f"{name:<22}{total['distance']:>11.4f}{counted_km:>12.4f}{served_km:>11.4f}"
            f"{diff_km:>+10.4f}{diff_s:>+8.1f}{time_diff_s:>+13.1f}  " + "; ".join(notes))


def main():
    if len(sys.argv) < 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    rows = []
    for case_dir in sys.argv[1:]:
        try:
            rows.append(case_row(case_dir))
        except (OSError, KeyError, ValueError) as error:
            print(f"car_edges_report: {case_dir}: {error!r}", file=sys.stderr)
            return 2
    print(HEADER)
    for row in rows:
        print(row)
    print(f"counted = Total in the file - the Total stored before the run; diff = counted - "
          f"served (s: of driving at {SPEED_KMH:g} km/h); time diff = counted hours - served "
          f"hours, in s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
