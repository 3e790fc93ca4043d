#!/usr/bin/env python3
"""Prints the benchmark table and the targets from the figures files that run.sh wrote.

usage: table.py HEADER_LINE FIGURES...
"""
import sys


def read_figures(path):
    figures = {}
    try:
        with open(path) as file:
            for line in file:
                key, _, value = line.rstrip("\n").partition("=")
                if key:
                    figures[key] = value
    except OSError:
        pass
    return figures


def number(figures, key):
    try:
        return float(figures[key])
    except (KeyError, ValueError):
        return None


def short(value, digits=3):
    if value is None:
        return "-"
    for limit, suffix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if abs(value) >= limit:
            return f"{value / limit:.{digits}g}{suffix}"
    return f"{value:.{digits}g}"


def ratio(top, bottom):
    if top is None or bottom is None or bottom == 0:
        return None
    return top / bottom


def times(value):
    if value is None:
        return "-"
    return f"x{value:.0f}" if value >= 100 else f"x{value:.3g}"


def derive(f):
    """Figures computed from the measured ones; every one is None when a part is missing."""
    d = {}
    d["vectors"] = number(f, "vectors")
    d["gates"] = number(f, "gates")
    d["load_ms"] = number(f, "load_ms")
    d["lines_ms"] = number(f, "lines_ms")
    d["load_over_lines"] = ratio(d["load_ms"], d["lines_ms"])
    d["reference_vps"] = number(f, "reference_vps")
    d["compiled_vps"] = number(f, "compiled_vps")
    d["compiled_over_reference"] = ratio(d["compiled_vps"], d["reference_vps"])
    d["whole_seconds"] = number(f, "whole_seconds")
    load = number(f, "gatesim_load_ms")
    d["run_vps"] = None
    if d["whole_seconds"] is not None and load is not None and d["vectors"]:
        d["run_vps"] = ratio(d["vectors"], d["whole_seconds"] - load / 1e3)
    d["floor_seconds"] = number(f, "floor_seconds")
    d["whole_over_floor"] = ratio(d["whole_seconds"], d["floor_seconds"])
    peak = number(f, "peak_kb")
    d["peak_mb"] = None if peak is None else peak / 1024
    d["bytes_per_gate"] = ratio(None if peak is None else peak * 1024, d["gates"])
    d["verilator_build"] = number(f, "verilator_build_seconds")
    d["verilator_vps"] = ratio(number(f, "verilator_vectors"), number(f, "verilator_run_seconds"))
    d["run_over_verilator"] = ratio(d["run_vps"], d["verilator_vps"])
    d["icarus_build"] = number(f, "icarus_build_seconds")
    d["icarus_vps"] = ratio(number(f, "icarus_vectors"), number(f, "icarus_run_seconds"))
    d["check_seconds"] = number(f, "check_seconds")
    d["check_over_load"] = ratio(d["check_seconds"], None if d["load_ms"] is None else d["load_ms"] / 1e3)
    check_peak = number(f, "check_peak_kb")
    d["check_peak_mb"] = None if check_peak is None else check_peak / 1024
    d["check_over_peak"] = ratio(check_peak, peak)
    d["check_findings"] = number(f, "check_findings")
    return d


def agreement(f):
    parts = []
    for key, label in (("reference_check", "ref"), ("verilator_check", "vl"), ("icarus_check", "iv")):
        if key in f:
            parts.append(f"{label} {f[key]}")
    lines = number(f, "result_lines")
    vectors = number(f, "vectors")
    if lines is not None and vectors is not None and lines != vectors:
        parts.append(f"gatesim wrote {int(lines)} of {int(vectors)} lines")
    return ", ".join(parts) if parts else "-"


def notes(f):
    found = []
    for key in ("compiled", "verilator_skipped", "verilator_parts", "icarus_skipped", "peers"):
        if key in f and f[key] not in ("yes",):
            found.append(f"{f.get('circuit', '?')}: {key} = {f[key]}")
    return found


def main():
    header, paths = sys.argv[1], sys.argv[2:]
    rows = [(read_figures(path), path) for path in paths]
    columns = ["circuit", "gates", "vectors", "load ms", "read+split ms (load x)", "reference v/s",
               "compiled v/s (x ref)", "whole run s (v/s after load)", "I/O floor s (whole x)",
               "peak MB (B/gate)", "Verilator build s", "Verilator v/s (gatesim x)", "Icarus build s",
               "Icarus v/s", "gatesim-check s (load x)", "check peak MB (gatesim x)", "check findings",
               "outputs agree (lines compared)"]
    table = []
    derived = []
    for f, _ in rows:
        d = derive(f)
        derived.append((f, d))
        table.append([
            f.get("circuit", "?"),
            short(d["gates"]),
            short(d["vectors"]),
            short(d["load_ms"]),
            f"{short(d['lines_ms'])} ({times(d['load_over_lines'])})",
            short(d["reference_vps"]),
            f"{short(d['compiled_vps'])} ({times(d['compiled_over_reference'])})",
            f"{short(d['whole_seconds'])} ({short(d['run_vps'])})",
            f"{short(d['floor_seconds'])} ({times(d['whole_over_floor'])})",
            f"{short(d['peak_mb'])} ({short(d['bytes_per_gate'])})",
            "skipped, see notes" if "verilator_skipped" in f else short(d["verilator_build"]),
            f"{short(d['verilator_vps'])} ({times(d['run_over_verilator'])})",
            f"{short(d['icarus_build'])} (+{short(number(f, 'icarus_elaboration_seconds'))} start)",
            "skipped, see notes" if "icarus_skipped" in f else short(d["icarus_vps"]),
            f"{short(d['check_seconds'])} ({times(d['check_over_load'])})",
            f"{short(d['check_peak_mb'])} ({times(d['check_over_peak'])})",
            short(d["check_findings"]),
            agreement(f),
        ])
    print(f"gatesim bench, {header}")
    print()
    print("| " + " | ".join(columns) + " |")
    print("|" + "|".join("---" for _ in columns) + "|")
    for row in table:
        print("| " + " | ".join(row) + " |")
    print()

    def verdict(ok):
        return "-" if ok is None else ("met" if ok else "NOT met")

    print("Targets:")
    for f, d in derived:
        name = f.get("circuit", "?")
        if name in ("adder64", "multiplier16"):
            r = d["compiled_over_reference"]
            print(f"- {name}: compiled >= 50x reference: {times(r)} {verdict(None if r is None else r >= 50)}")
            w = d["whole_over_floor"]
            print(f"- {name}: whole run <= 2x I/O floor: {times(w)} {verdict(None if w is None else w <= 2)}")
        v = d["run_over_verilator"]
        print(f"- {name}: faster per vector than the Verilator model: {times(v)} "
              f"{verdict(None if v is None else v > 1)}")
        if name == "random1m":
            l = d["load_over_lines"]
            print(f"- {name}: load <= 4x read+split: {times(l)} {verdict(None if l is None else l <= 4)}")
            b = d["bytes_per_gate"]
            print(f"- {name}: peak memory <= 150 B/gate: {short(b)} {verdict(None if b is None else b <= 150)}")
            c = d["check_over_load"]
            print(f"- {name}: gatesim-check <= 3x the load: {times(c)} {verdict(None if c is None else c <= 3)}")
            m = d["check_over_peak"]
            print(f"- {name}: gatesim-check peak <= 2x gatesim's: {times(m)} {verdict(None if m is None else m <= 2)}")
    extra = [line for f, _ in rows for line in notes(f)]
    if extra:
        print()
        print("Notes:")
        for line in extra:
            print(f"- {line}")


if __name__ == "__main__":
    main()
