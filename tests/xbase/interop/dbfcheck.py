#!/usr/bin/python3
"""Outside readers and writers for the table store's interoperability test.

  dbfcheck.py check TABLE.dbf EXPECTED.json
      Reads TABLE with python3-dbfread and with python3-dbf and compares every
      record (deleted flag, every field, memo texts) with EXPECTED, a list of
      {"deleted": bool, "values": {FIELD: value}}. Dates are "YYYY-MM-DD",
      date-times "YYYY-MM-DDTHH:MM:SS", currency "%.4f" strings, blanks null.
      Prints each difference; exit status 1 when there is any.

  dbfcheck.py write TABLE.dbf
      Writes a Visual FoxPro table with python3-dbf holding the records the
      C++ test expects to read back.
"""
import datetime
import decimal
import json
import sys


def canon(v):
    if v is None:
        return None
    if isinstance(v, bool):
        return v
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(v, datetime.date):
        return v.strftime("%Y-%m-%d")
    if isinstance(v, decimal.Decimal):
        return "%.4f" % v
    if isinstance(v, bytes):
        return v.decode("cp1252")
    if isinstance(v, str):
        return v.rstrip(" ")
    return v


def same(field_type, want, got):
    if field_type == "M":  # an empty memo may read as None or ""
        return (want or "") == (got or "")
    if want is None or got is None:
        return want == got
    if field_type == "Y":
        return "%.4f" % float(want) == "%.4f" % float(got)
    if isinstance(want, float) or isinstance(got, float):
        return abs(float(want) - float(got)) < 1e-9
    return want == got


def check(path, expected_path):
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    problems = []

    # python3-dbfread: live records in order, deleted ones apart.
    import dbfread
    table = dbfread.DBF(path, char_decode_errors="strict")
    types = {fld.name: fld.type for fld in table.fields}
    live = [r for r in table]
    dead = [r for r in table.deleted]
    want_live = [e for e in expected if not e["deleted"]]
    want_dead = [e for e in expected if e["deleted"]]
    for label, got_list, want_list in (("live", live, want_live), ("deleted", dead, want_dead)):
        if len(got_list) != len(want_list):
            problems.append("dbfread: %d %s records, expected %d" % (len(got_list), label, len(want_list)))
            continue
        for i, (g, w) in enumerate(zip(got_list, want_list)):
            for name, value in w["values"].items():
                got = canon(g[name])
                if not same(types[name], value, got):
                    problems.append("dbfread %s #%d %s: %r != %r" % (label, i + 1, name, got, value))

    # python3-dbf: every record with its deleted flag.
    import dbf
    t = dbf.Table(path)
    t.open(mode=dbf.READ_ONLY)
    try:
        if len(t) != len(expected):
            problems.append("dbf: %d records, expected %d" % (len(t), len(expected)))
        for i, (rec, w) in enumerate(zip(t, expected)):
            if dbf.is_deleted(rec) != w["deleted"]:
                problems.append("dbf #%d: deleted %r" % (i + 1, dbf.is_deleted(rec)))
            for name, value in w["values"].items():
                got = canon(rec[name.lower()])
                if not same(types[name], value, got):
                    problems.append("dbf #%d %s: %r != %r" % (i + 1, name, got, value))
    finally:
        t.close()

    for p in problems[:50]:
        print(p)
    if not problems:
        print("ok: %d records" % len(expected))
    return 1 if problems else 0


def write(path):
    import dbf
    t = dbf.Table(path,
                  "name C(20); amount N(10,2); price Y; qty I; flag L; born D; stamp T; notes M",
                  dbf_type="vfp", codepage="cp1252")
    t.open(mode=dbf.READ_WRITE)
    t.append(("Caf\u00e9 table", 1234.56, decimal.Decimal("99.9900"), -42, True,
              datetime.date(1987, 6, 5), datetime.datetime(2021, 3, 4, 5, 6, 7), "First memo"))
    t.append()
    t.append(("Deleted one", -0.5, decimal.Decimal("0.0001"), 2147483000, False,
              datetime.date(2000, 2, 29), None, "x" * 5000))
    dbf.delete(t[2])
    t.append(("Last", 0, 0, 0, False, None, None, ""))
    t.close()
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        sys.exit(write(sys.argv[2]))
    print(__doc__)
    sys.exit(2)
