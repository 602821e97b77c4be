#!/usr/bin/env python3
"""Python-level speed: parsing the data-records document and running the
XPath bench's queries with quarnix, next to the standard library's
xml.etree.ElementTree on the same bytes in the same run.

    PYTHONPATH=build/python/lib python3 bench/bench_python.py [--mb 8] [--repeat 5] [--cpu]

--cpu times with the process's CPU clock instead of the wall clock, which
holds up better on a machine busy with other work.
"""
import argparse
import time
import xml.etree.ElementTree as ET

import quarnix

MASK = (1 << 64) - 1


class Rng:
    """splitmix64, as the C++ corpus generator, so both make the same bytes."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]


def make_records(target):
    """The records document of bench/corpus.cpp, at least target bytes."""
    given = ["Ada", "Brian", "Chen", "Dana", "Emil", "Farah", "Goran", "Hana", "Ivo", "Jun",
             "Kai", "Lena", "Mateo", "Nadia", "Oskar"]
    family = ["Ito", "Novak", "Okafor", "Silva", "Berg", "Kowal", "Martin", "Haddad", "Larsen", "Moreau"]
    cities = ["Lisbon", "Oslo", "Krak\u00f3w", "Tunis", "Osaka", "Lima", "Z\u00fcrich", "Quito"]
    currencies = ["EUR", "USD", "JPY", "NOK"]
    status = ["active", "closed", "pending"]
    tags = ["priority", "archive", "review", "export", "audit"]
    rng = Rng(0x2EC02D5)
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n', '<dataset source="generated" schema="2">\n']
    size = sum(len(s) for s in out)
    rid = 1
    while size < target:
        g, f = rng.pick(given), rng.pick(family)
        parts = [f'  <record id="{rid}" status="{rng.pick(status)}">\n    <name>{g} {f}</name>\n'
                 f'    <email>{g}.{f}@example.org</email>\n    <amount currency="{rng.pick(currencies)}">']
        parts.append(f"{rng.below(100000)}.{10 + rng.below(90)}</amount>\n    <date>20{10 + rng.below(15)}")
        parts.append(f"-1{rng.below(3)}-2{rng.below(9)}</date>\n    <city>{rng.pick(cities)}</city>\n    <tags>")
        parts.extend(f"<tag>{rng.pick(tags)}</tag>" for _ in range(rng.below(4)))
        parts.append("</tags>\n")
        if rng.below(4) == 0:
            parts.append(f"    <note>Checked by {rng.pick(given)} &amp; {rng.pick(given)}; total &lt; limit</note>\n")
        parts.append("  </record>\n")
        chunk = "".join(parts)
        out.append(chunk)
        size += len(chunk.encode())
        rid += 1
    out.append("</dataset>\n")
    return "".join(out).encode()


CLOCK = time.perf_counter


def best(fn, repeat):
    times = []
    result = None
    for _ in range(repeat):
        start = CLOCK()
        result = fn()
        times.append(CLOCK() - start)
    return min(times), result


def size_of(result):
    if isinstance(result, list):
        return len(result)
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--mb", type=float, default=8, help="document size in MB (default 8)")
    ap.add_argument("--repeat", type=int, default=5, help="runs per case; the best counts")
    ap.add_argument("--cpu", action="store_true", help="time with the CPU clock (busy machines)")
    args = ap.parse_args()
    global CLOCK
    if args.cpu:
        CLOCK = time.process_time
    data = make_records(int(args.mb * (1 << 20)))
    mb = len(data) / 1e6

    clock = "CPU time" if args.cpu else "wall time"
    print(f"records document: {len(data)} bytes, best of {args.repeat}, {clock}")
    print(f"{'case':<28}{'quarnix ms':>12}{'ElementTree ms':>16}{'ratio':>8}  results")
    t_q, _ = best(lambda: quarnix.fromstring(data), args.repeat)
    t_e, _ = best(lambda: ET.fromstring(data), args.repeat)
    print(f"{'parse':<28}{t_q * 1e3:>12.1f}{t_e * 1e3:>16.1f}{t_e / t_q:>7.1f}x  "
          f"{mb / t_q:.0f} vs {mb / t_e:.0f} MB/s")

    qdoc = quarnix.parse(data)
    qroot = qdoc.getroot()
    eroot = ET.fromstring(data)

    def et_amount_gt():
        return [r.find("name") for r in eroot.iter("record") if float(r.findtext("amount")) > 100]

    def et_contains():
        return [r for r in eroot.iter("record") if "x" in r.findtext("name")]

    # The XPath bench's queries; ElementTree answers each with findall where
    # its path language can, else with the shortest Python over its tree.
    cases = [
        ("count_status", lambda: qdoc.xpath("count(//record[@status='active'])"),
         lambda: float(len(eroot.findall(".//record[@status='active']")))),
        ("amount_gt_name", lambda: qdoc.xpath("//record[amount > 100]/name"), et_amount_gt),
        ("sum_amount", lambda: qdoc.xpath("sum(//amount)"),
         lambda: sum(float(a.text) for a in eroot.iter("amount"))),
        ("last_record", lambda: qdoc.xpath("//record[last()]"), lambda: eroot.findall("record[last()]")),
        ("any_by_id", lambda: qdoc.xpath("//*[@id='9999']"), lambda: eroot.findall(".//*[@id='9999']")),
        ("contains_name", lambda: qdoc.xpath("//record[contains(name, 'x')]"), et_contains),
        ("position_mod", lambda: qdoc.xpath("/dataset/record[position() mod 100 = 0]"),
         lambda: eroot.findall("record")[99::100]),
        ("findall status (both)", lambda: qroot.findall(".//record[@status='active']"),
         lambda: eroot.findall(".//record[@status='active']")),
        ("findall by id (both)", lambda: qroot.findall(".//*[@id='9999']"),
         lambda: eroot.findall(".//*[@id='9999']")),
        ("findall child path (both)", lambda: qroot.findall("record/tags/tag"),
         lambda: eroot.findall("record/tags/tag")),
    ]
    for name, q, e in cases:
        t_q, r_q = best(q, args.repeat)
        t_e, r_e = best(e, args.repeat)
        sq, se = size_of(r_q), size_of(r_e)
        note = "" if abs(float(sq) - float(se)) < 1e-6 * max(1.0, abs(float(se))) else "  (MISMATCH)"
        print(f"{name:<28}{t_q * 1e3:>12.2f}{t_e * 1e3:>16.2f}{t_e / t_q:>7.1f}x  {sq}{note}")


if __name__ == "__main__":
    main()
