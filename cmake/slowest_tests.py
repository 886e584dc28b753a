#!/usr/bin/env python3
"""Prints the slowest tests of a CTest run from its JUnit report: slowest_tests.py <report.xml> [N]."""
import sys
import xml.etree.ElementTree as ET


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"no test timings: {error}", file=sys.stderr)
        return 1
    cases = []
    for case in root.iter("testcase"):
        try:
            cases.append((float(case.get("time", "0")), case.get("name", "?"), case.get("status", "")))
        except ValueError:
            continue
    cases.sort(reverse=True)
    total = sum(seconds for seconds, _, _ in cases)
    print(f"The {min(count, len(cases))} slowest of {len(cases)} tests ({total:.1f} s in all):")
    for seconds, name, status in cases[:count]:
        mark = "" if status in ("run", "") else f"  [{status}]"
        print(f"{seconds:8.2f} s  {name}{mark}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
