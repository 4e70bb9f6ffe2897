#!/usr/bin/python3
"""Loads a folder of output_recorder's day files in pandas and compares the
store with SQLite: time and peak memory of a load, the size on disk, and that
every column has the same type on every day.

Usage: results_load.py FOLDER   (Debian's python3-pandas)
"""

import glob
import json
import os
import resource
import sqlite3
import subprocess
import sys
import tempfile
import time

import pandas as pd


def day_files(folder):
    return sorted(glob.glob(os.path.join(folder, "results_????-??-??.csv*")))


def expected_dtype(column):
    if column in ("time_sec", "time_nsec") or column.endswith("_correct") or column.endswith("_alarm"):
        return "int64"
    if column in ("time_utc", "time_local"):
        return "object"
    return "float64"


def load_csv(folder, kind="csv"):
    """The recipes of docs/results.md: every day file into one frame, with
    every column as written ("csv"); with the UTC time as datetime, without
    the local time's text and with the flags as int8 ("csv-lean"); or only
    the UTC time and one steam generator's columns ("csv-sg3")."""
    files = day_files(folder)
    if kind == "csv":
        return pd.concat((pd.read_csv(path) for path in files), ignore_index=True)
    header = pd.read_csv(files[0], nrows=0).columns
    if kind == "csv-sg3":
        columns = [column for column in header if column == "time_utc" or column.startswith("sg3_")]
    else:
        columns = [column for column in header if column != "time_local"]
    flags = {column: "int8" for column in columns if column.endswith(("_correct", "_alarm"))}
    return pd.concat((pd.read_csv(path, usecols=columns, parse_dates=["time_utc"], dtype=flags) for path in files),
                     ignore_index=True)


def load_sqlite(database):
    with sqlite3.connect(database) as connection:
        return pd.read_sql_query("SELECT * FROM results", connection)


def measure(kind, source):
    """Runs in a child process: one load, its wall and CPU time and the
    child's peak RSS (the machine may be shared: the CPU time is the load's
    own)."""
    start = time.monotonic()
    cpu = time.process_time()
    if kind == "sqlite":
        frame = load_sqlite(source)
    else:
        frame = load_csv(source, kind)
    seconds = time.monotonic() - start
    cpu = time.process_time() - cpu
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(json.dumps({"seconds": seconds, "cpu": cpu, "rows": len(frame), "columns": len(frame.columns),
                      "peak_mb": peak, "frame_mb": frame.memory_usage(deep=True).sum() / 1e6}))


def run_child(kind, source):
    output = subprocess.run([sys.executable, __file__, "--measure", kind, source],
                            check=True, capture_output=True, text=True).stdout
    return json.loads(output)


def folder_bytes(folder):
    return sum(os.path.getsize(path) for path in day_files(folder))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--measure":
        measure(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    files = day_files(folder)
    if not files:
        print(f"results_load.py: no day files in {folder}", file=sys.stderr)
        return 1

    # The same type for every column on every day, whatever the day held.
    problems = []
    for path in files:
        frame = pd.read_csv(path, nrows=None)
        for column, dtype in frame.dtypes.items():
            if str(dtype) != expected_dtype(column):
                problems.append(f"{os.path.basename(path)}: {column} is {dtype}")
    print(f"{len(files)} day files, {folder_bytes(folder) / 1e6:.1f} MB on disk")
    print("column types: " + ("the same on every day" if not problems else "; ".join(problems[:10])))

    for kind, what in (("csv", "every column as written"),
                       ("csv-lean", "time_utc as datetime, without time_local, flags int8"),
                       ("csv-sg3", "time_utc and SG 3's columns")):
        csv = run_child(kind, folder)
        print(f"pandas, day files, {what}: {csv['rows']} rows x {csv['columns']} columns in "
              f"{csv['cpu']:.2f} s CPU ({csv['seconds']:.2f} s wall), peak RSS {csv['peak_mb']:.0f} MB "
              f"(data frame {csv['frame_mb']:.0f} MB)")

    with tempfile.TemporaryDirectory() as scratch:
        database = os.path.join(scratch, "week.sqlite")
        frame = load_csv(folder)
        start = time.monotonic()
        with sqlite3.connect(database) as connection:
            frame.to_sql("results", connection, index=False)
        written = time.monotonic() - start
        del frame
        sql = run_child("sqlite", database)
        print(f"pandas, SQLite (one table, typed columns): {sql['rows']} rows in {sql['cpu']:.2f} s CPU "
              f"({sql['seconds']:.2f} s wall), peak RSS {sql['peak_mb']:.0f} MB; "
              f"{os.path.getsize(database) / 1e6:.1f} MB on disk (written from the frame in {written:.1f} s)")
        subprocess.run(["gzip", "-k", "-6", database], check=True)
        print(f"  SQLite file gzip-compressed: {os.path.getsize(database + '.gz') / 1e6:.1f} MB")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
