"""Reads every table of a seeded data folder with dbfread and prints, as
JSON, each table's field names and live record count, and a few values of
the first sample object (memo text, picture path, money amount)."""
import json
import os
import sys

import dbfread

root = sys.argv[1]
out = {}
for folder in ("sharedfiles", "sample", "default"):
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if not name.lower().endswith(".dbf"):
            continue
        rel = folder + "/" + name
        table = dbfread.DBF(os.path.join(root, rel), char_decode_errors="strict")
        records = list(table)  # deleted records are skipped by default
        entry = {"fields": [f.name for f in table.fields], "records": len(records)}
        if rel == "sample/object.dbf":
            entry["first_descriptio"] = records[0]["DESCRIPTIO"]
            entry["first_image1"] = records[0]["IMAGE1"]
            entry["first_value"] = float(records[0]["VALUE"])
        out[rel] = entry
json.dump(out, sys.stdout)
