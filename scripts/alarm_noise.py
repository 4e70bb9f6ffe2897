#!/usr/bin/env python3
"""Step-to-step noise of the monitored quantities near their limits.

Reads the recorder's day files (results_YYYY-MM-DD.csv[.gz]) of a results
folder and prints, per quantity, over the steps whose value lies within
NEAR of its limit (a share of the limit: 0.2 takes 8 mm to 12 mm for the 10
mm lateral limit): the steps counted, the standard deviation and the largest
of the step-to-step changes, the noise without the motion (a step's distance
from the line through its neighbours), and the largest dip back inside the limit
between two steps beyond it (what a deadband must cover so that the value
riding on its limit raises no second alarm). These are the figures the
alarm episodes' default deadband and delays are chosen from
(docs/operations.md, "Alarm episodes").

    scripts/alarm_noise.py [--near SHARE] RESULTS_FOLDER...
"""
import argparse
import csv
import glob
import gzip
import math
import os
import statistics

QUANTITIES = {"lateral_mm": 10.0, "squeezing_mm": 3.0, "rotation_rad": 0.002}


def day_files(folder):
    return sorted(glob.glob(os.path.join(folder, "results_*.csv*")))


def series(folder):
    """Per (column) the list of (time_sec, value) over all days of folder."""
    out = {}
    for path in day_files(folder):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rt", newline="") as f:
            for row in csv.DictReader(f):
                t = int(row["time_sec"])
                for name, text in row.items():
                    if any(name.endswith("_" + q) for q in QUANTITIES) and "row" in name:
                        out.setdefault(name, []).append((t, float(text) if text else math.nan))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--near", type=float, default=0.2)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    for folder in args.folders:
        print(folder)
        data = series(folder)
        for quantity, limit in QUANTITIES.items():
            steps, wobble, dips, near_columns = [], [], [], set()
            for name, values in data.items():
                if not name.endswith("_" + quantity):
                    continue
                for (t0, a), (t1, b) in zip(values, values[1:]):
                    if math.isnan(a) or math.isnan(b):
                        continue
                    if min(abs(abs(a) - limit), abs(abs(b) - limit)) <= args.near * limit:
                        steps.append(b - a)
                        near_columns.add(name)
                # noise without the motion: a step's distance from the line
                # through its neighbours (white noise of sd s gives s * 1.22)
                for (_, a), (_, b), (_, c) in zip(values, values[1:], values[2:]):
                    if not any(map(math.isnan, (a, b, c))) and abs(abs(b) - limit) <= args.near * limit:
                        wobble.append(b - (a + c) / 2)
                # dips: a run of steps within the limit between two steps beyond it
                beyond = [(t, abs(v) > limit, abs(v)) for t, v in values if not math.isnan(v)]
                i = 0
                while i < len(beyond):
                    if beyond[i][1]:
                        j = i + 1
                        while j < len(beyond) and not beyond[j][1]:
                            j += 1
                        if i + 1 < j < len(beyond):
                            inside = beyond[i + 1:j]
                            dips.append((limit - min(x[2] for x in inside), inside[-1][0] - inside[0][0] +
                                         (inside[1][0] - inside[0][0] if len(inside) > 1 else 0), name))
                        i = j
                    else:
                        i += 1
            if not steps:
                print(f"  {quantity}: no step within {args.near:g} of the limit")
                continue
            sd = statistics.pstdev(steps)
            big = max(abs(s) for s in steps)
            print(f"  {quantity}: {len(steps)} steps near the limit ({len(near_columns)} rows), "
                  f"step-to-step sd {sd:.3g} ({100 * sd / limit:.2g} % of the limit), largest {big:.3g} "
                  f"({100 * big / limit:.2g} %); noise without the motion: sd {statistics.pstdev(wobble) / 1.2247:.3g} "
                  f"({100 * statistics.pstdev(wobble) / 1.2247 / limit:.2g} %), largest {max(map(abs, wobble)):.3g}")
            for depth, span, name in sorted(dips, reverse=True)[:5]:
                print(f"    dip back inside between two steps beyond: {name} {depth:.3g} "
                      f"({100 * depth / limit:.2g} %), about {span} s")
            if dips:
                print(f"    dips: {len(dips)}, deepest {max(d[0] for d in dips):.3g}")


if __name__ == "__main__":
    main()
