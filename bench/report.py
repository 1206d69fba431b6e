#!/usr/bin/env python3
"""Turns the raw results of bench/run.sh into bench/RESULTS.md.

usage: report.py RESULTS_DIR OUTPUT_MD
"""
import json
import statistics
import sys
import xml.etree.ElementTree as ET
from pathlib import Path
from urllib.parse import urlsplit

ITEMS_500 = 500 * 9
WORKERS = 5


def runs(path):
    """Columns of a run file: wall, user, sys, maxrss_kb, rows or figures found."""
    rows = [list(map(float, line.split())) for line in Path(path).read_text().splitlines() if line.strip()]
    return {
        "wall": statistics.median(r[0] for r in rows),
        "cpu": statistics.median(r[1] + r[2] for r in rows),
        "rss_mb": max(r[3] for r in rows) / 1024,
        "rss_median_mb": statistics.median(r[3] for r in rows) / 1024,
        "count": int(rows[0][4]),
        "n": len(rows),
    }


def medians(path):
    """Median aggregates of a Google Benchmark JSON file, by benchmark name."""
    data = json.loads(Path(path).read_text())
    out = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = (b["run_name"] if "run_name" in b else b["name"]).replace("/iterations:1", "")
        if b.get("run_type") == "iteration" and name in out:
            continue  # without repetitions the single run stands for the median
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        entry = dict(b)
        entry["real_s"] = b["real_time"] * scale
        entry["cpu_s"] = b["cpu_time"] * scale
        out[name] = entry
    return out


def ms(seconds):
    return f"{seconds * 1e3:,.1f} ms" if seconds >= 1e-3 else us(seconds)


def us(seconds):
    return f"{seconds * 1e6:,.1f} µs"


def verdict(ok):
    return "met" if ok else "**missed**"


def list_table(add, title, lst):
    add("")
    add(f"| {title} | 10 sites | 10,000 sites | CPU (10,000) | Target | |")
    add("|---|---|---|---|---|---|")
    f10, f10k = lst["BM_FillSiteList/10"], lst["BM_FillSiteList/10000"]
    add(f"| Full refill of the site list view (`ShowlvItems`) | {ms(f10['real_s'])} | {ms(f10k['real_s'])} | "
        f"{ms(f10k['cpu_s'])} | < 100 ms | {verdict(f10k['real_s'] < 0.1)} |")
    rr10, rr10k = lst["BM_RowRefresh/10"], lst["BM_RowRefresh/10000"]
    add(f"| One row refresh (`TVeskFrame::SearchItemChange`) | {us(rr10['real_s'])} | {us(rr10k['real_s'])} | "
        f"{us(rr10k['cpu_s'])} | < 50 µs at any size | {verdict(max(rr10['real_s'], rr10k['real_s']) < 50e-6)} |")
    n10, n10k = lst["BM_ItemNotice/10"], lst["BM_ItemNotice/10000"]
    add(f"| A worker's notice to the rewritten row (site look-up, hand-over, index, row) | {us(n10['real_s'])} | "
        f"{us(n10k['real_s'])} | {us(n10k['cpu_s'])} | < 50 µs at any size | "
        f"{verdict(max(n10['real_s'], n10k['real_s']) < 50e-6)} |")
    s = lst["BM_SortByMetric/10000"]
    add(f"| Sort by a metric (`ListSort`) | | {ms(s['real_s'])} | {ms(s['cpu_s'])} | < 50 ms | {verdict(s['real_s'] < 0.05)} |")
    sr = lst["BM_SortAndRefill/10000"]
    add(f"| Sort and refill, as a click on a column does | | {ms(sr['real_s'])} | {ms(sr['cpu_s'])} | | |")


def throughput(add, raw):
    r10, r0 = runs(raw / "run-10.txt"), runs(raw / "run-0.txt")
    b10, b0 = runs(raw / "baseline-10.txt"), runs(raw / "baseline-0.txt")
    add("")
    add("`vesk-cli run` over 500 sites × 9 metrics = 4,500 items against `vesk-mock-search` "
        "(pages of about 100 KB, five metrics GBK and four UTF-8, kept-alive connections). "
        "Baseline: `xargs -P 5 -n 100 curl -s` over the same 4,500 addresses, figures picked "
        "with `grep -o`. CPU time is user + system of the measured process and its children "
        "(the mock service not included).")
    add("")
    add("| Measurement | Median | Target | |")
    add("|---|---|---|---|")
    ideal = ITEMS_500 * 0.010 / WORKERS
    cpu_item0 = r0["cpu"] / ITEMS_500
    add(f"| Ideal at 10 ms delay: 4,500 × 10 ms ÷ 5 workers | {ideal:.2f} s | | |")
    add(f"| vesk-cli run, 10 ms delay: wall time | {r10['wall']:.2f} s = "
        f"**{r10['wall'] / ideal:.2f} × ideal** | ≤ 1.10 × ideal | {verdict(r10['wall'] <= 1.10 * ideal)} |")
    add(f"| baseline, 10 ms delay: wall time | {b10['wall']:.2f} s = {b10['wall'] / ideal:.2f} × ideal "
        f"({b10['wall'] / r10['wall']:.2f} × vesk-cli) | | |")
    add(f"| vesk-cli run, 0 ms delay: wall time | {r0['wall']:.2f} s = "
        f"{ITEMS_500 / r0['wall']:,.0f} items/s | | |")
    add(f"| vesk-cli run, 0 ms delay: CPU time per item | {us(cpu_item0)} = "
        f"**{1 / cpu_item0:,.0f} items/s per core** | ≥ 1,000 items/s on one core | "
        f"{verdict(1 / cpu_item0 >= 1000)} |")
    add(f"| baseline, 0 ms delay: wall time | {b0['wall']:.2f} s = {ITEMS_500 / b0['wall']:,.0f} items/s "
        f"({b0['wall'] / r0['wall']:.2f} × vesk-cli) | | |")
    add(f"| baseline, 0 ms delay: CPU time per item | {us(b0['cpu'] / ITEMS_500)} = "
        f"{ITEMS_500 / b0['cpu']:,.0f} items/s per core ({b0['cpu'] / r0['cpu']:.2f} × vesk-cli's CPU) | | |")
    add(f"| figures found (vesk-cli rows × 9 / baseline matches) | {r0['count'] * 9:,} / {b0['count']:,} | 4,500 | |")
    comparisons(add, raw)


def comparisons(add, raw):
    """The comparison with the baseline made several times back to back, each with its ratios."""
    when = keyvalues(raw / "throughput.txt")
    count = int(when.get("comparisons", 0))
    if not count:
        return
    loads = (raw / "comparison-loads.txt").read_text().splitlines()
    add("")
    add(f"The comparison made {count} times back to back ({when.get('date')}, source "
        f"{when.get('source')}; load average at the start {when.get('load_start')}), each "
        f"from the medians of its own {when.get('runs')} runs of both tools (the table above: "
        f"medians of all {count * int(when.get('runs', 0))}); the targets hold for vesk-cli "
        "against the baseline of the same comparison.")
    add("")
    add("| Comparison | 10 ms: vesk-cli wall | baseline wall | vesk-cli ÷ baseline | Target | | "
        "0 ms: vesk-cli CPU per item | baseline CPU per item | vesk-cli ÷ baseline | Target | | "
        "Load after |")
    add("|---|---|---|---|---|---|---|---|---|---|---|---|")
    walls, cpus = [], []
    for i in range(1, count + 1):
        r10, b10 = runs(raw / f"run-10-{i}.txt"), runs(raw / f"baseline-10-{i}.txt")
        r0, b0 = runs(raw / f"run-0-{i}.txt"), runs(raw / f"baseline-0-{i}.txt")
        wall, cpu = r10["wall"] / b10["wall"], r0["cpu"] / b0["cpu"]
        walls.append(wall)
        cpus.append(cpu)
        add(f"| {i} | {r10['wall']:.2f} s | {b10['wall']:.2f} s | **{wall:.3f} ×** | ≤ 1 × | "
            f"{verdict(wall <= 1)} | {us(r0['cpu'] / ITEMS_500)} | {us(b0['cpu'] / ITEMS_500)} | "
            f"**{cpu:.3f} ×** | ≤ 1 × | {verdict(cpu <= 1)} | {loads[i - 1] if i <= len(loads) else ''} |")
    add(f"| spread (largest − smallest) | | | {max(walls) - min(walls):.3f} | | | | | "
        f"{max(cpus) - min(cpus):.3f} | | | |")


def history(add, raw):
    hist = medians(raw / "history.json")
    add("")
    load, save, click = hist["BM_LoadData"], hist["BM_Save"], hist["BM_HistoryListAndChart"]
    add(f"A history database of {int(load['sites']):,} sites × 365 days = {int(load['rows']):,} rows "
        f"(`bench_history`); file size **{load['db_MB']:,.0f} MB**. Three metrics were never queried "
        f"(-1 in every row) and the others are unknown (-1) on one day in ten, so a site's latest "
        f"known figures are spread over several rows.")
    add("")
    add("| Measurement | Median wall | CPU | Target | |")
    add("|---|---|---|---|---|")
    add(f"| `LoadData`: config.xml, WebSite.xml, every site's latest known figures, site list filled | "
        f"{ms(load['real_s'])} | {ms(load['cpu_s'])} | < 1 s | {verdict(load['real_s'] < 1)} |")
    add(f"| `Save` of 10,000 sites (one row per site and day, replacing the day's row, one transaction) | {ms(save['real_s'])} | "
        f"{ms(save['cpu_s'])} | < 1 s | {verdict(save['real_s'] < 1)} |")
    add(f"| History list + chart of one site ({int(click['rows_listed'])} rows, {int(click['points'])} points) | "
        f"{ms(click['real_s'])} | {ms(click['cpu_s'])} | < 20 ms | {verdict(click['real_s'] < 0.020)} |")
    compare_row(add, hist)


def compare_row(add, hist):
    """The comparison with 30 days back, where the raw results hold it."""
    if "BM_Compare" not in hist:
        return
    compare = hist["BM_Compare"]
    add(f"| Comparison with 30 days back (`sites --compare 30d`, the window's 比较… and export): every "
        f"site's figures stored by then, read at once, and the changes | {ms(compare['real_s'])} | "
        f"{ms(compare['cpu_s'])} | < 1 s | {verdict(compare['real_s'] < 1)} |")
    add("")
    add("What a comparison cost when it asked the store once per site: "
        "[FINDINGS.md](FINDINGS.md#a-comparison-that-asked-once-per-site).")


def list_refresh(add, raw):
    lst = medians(raw / "list.json")
    add("")
    qt_file = raw / "list-qt.json"
    views = [("in-memory view", lst)]
    if qt_file.exists():
        views.append(("Qt model", medians(qt_file)))
        add("`bench_list`: the site list with figures and changes, shown in the tests' in-memory "
            "list view (rows of texts in a vector); `bench_list_qt`: the same on the desktop "
            "program's list model (`TReportModel`, src/gui/ReportList) with its list widget "
            "attached, off screen.")
    else:
        add("`bench_list`: the site list with figures and changes, shown in the tests' in-memory "
            "list view (rows of texts in a vector). The desktop program's list model was not "
            "built (run with a build that has -DVESK_BUILD_GUI=ON to measure it too).")
    for title, lst in views:
        list_table(add, title, lst)
    keywords_file = raw / "keywords.json"
    if keywords_file.exists():
        kw = medians(keywords_file)
        add("")
        add("`bench_keywords`: the desktop program's keyword view (src/gui/KeywordPanel) of one "
            "site's keywords, each with a stored position on two engines, its list widget "
            "attached, off screen.")
        add("")
        add("| Keyword view | 10 keywords | 10,000 keywords | CPU (10,000) | Target | |")
        add("|---|---|---|---|---|---|")
        f10, f10k = kw["BM_FillKeywordView/10"], kw["BM_FillKeywordView/10000"]
        add(f"| Refill for the site selected (`TKeywordPanel::ShowSites`) | {ms(f10['real_s'])} | "
            f"{ms(f10k['real_s'])} | {ms(f10k['cpu_s'])} | < 100 ms | {verdict(f10k['real_s'] < 0.1)} |")
        r10, r10k = kw["BM_KeywordRowRefresh/10"], kw["BM_KeywordRowRefresh/10000"]
        add(f"| One row refresh after a rank query's end (`TKeywordModel::PositionChanged`) | "
            f"{us(r10['real_s'])} | {us(r10k['real_s'])} | {us(r10k['cpu_s'])} | < 50 µs at any size | "
            f"{verdict(max(r10['real_s'], r10k['real_s']) < 50e-6)} |")
        s = kw["BM_SortKeywordView/10000"]
        add(f"| Sort by a position column, as a click on its caption does | | {ms(s['real_s'])} | "
            f"{ms(s['cpu_s'])} | | |")


def memory(add, raw):
    big = runs(raw / "run-10000.txt")
    add("")
    add("| Measurement | Value | Target | |")
    add("|---|---|---|---|")
    add(f"| Peak resident memory of `vesk-cli run` over 10,000 sites × 9 metrics (0 ms delay), "
        f"largest of {big['n']} runs (median {big['rss_median_mb']:,.0f} MB) | "
        f"**{big['rss_mb']:,.0f} MB** | < 150 MB | {verdict(big['rss_mb'] < 150)} |")
    if (raw / "run-0.txt").exists():
        add(f"| Peak resident memory, 500 sites | {runs(raw / 'run-0.txt')['rss_mb']:,.0f} MB | | |")
    add(f"| Wall / CPU time of the 10,000-site run (90,000 items) | {big['wall']:.1f} s / {big['cpu']:.1f} s = "
        f"{90000 / big['cpu']:,.0f} items/s per core | | |")


def regex(add, raw):
    rx = medians(raw / "regex.json")
    add("")
    add("`bench_regex`: one match on a decoded result page of 100 KB (the figure at two fifths of "
        "the page; the block expression matches nowhere and scans all of it). PCRE2 in UTF mode, "
        "the subject's UTF-8 check included in both columns.")
    add("")
    add("| Expression | JIT | Interpreter | Interpreter ÷ JIT | JIT without the subject's UTF-8 check (as the worker runs it) |")
    add("|---|---|---|---|---|")
    for i, label in enumerate(["Baidu figure, GBK page", "Google figure, UTF-8 page", "Block expression, no match"]):
        j, n, v = rx[f"BM_MatchJit/{i}"], rx[f"BM_MatchInterpreted/{i}"], rx.get(f"BM_MatchJitValid/{i}")
        valid = us(v["cpu_s"]) if v else "n/a"
        add(f"| {label} | {us(j['cpu_s'])} | {us(n['cpu_s'])} | {n['cpu_s'] / j['cpu_s']:.1f} × | {valid} |")
    add("")
    add("| Per item | compile once, reuse | compile per item | compile alone | per item ÷ once |")
    add("|---|---|---|---|---|")
    for i, label in enumerate(["Baidu figure, GBK page", "Google figure, UTF-8 page"]):
        once, per, comp = rx[f"BM_MatchJit/{i}"], rx[f"BM_CompilePerItem/{i}"], rx[f"BM_CompileOnly/{i}"]
        add(f"| {label} | {us(once['cpu_s'])} | {us(per['cpu_s'])} | {us(comp['cpu_s'])} | "
            f"{per['cpu_s'] / once['cpu_s']:.2f} × |")
    add("")
    d0, d3 = rx["BM_DecodePage/0"], rx["BM_DecodePage/3"]
    add(f"Decoding the page before the match (`DecodePage`): GBK {us(d0['cpu_s'])}, UTF-8 {us(d3['cpu_s'])}.")
    if "BM_ReadFigure/0" not in rx:
        return
    add("")
    add("Reading one answer whole, decoding included: one figure (the figure definition's block, "
        "figure and zero expressions) against the result list read with the engine's rank "
        "definition, on the same page: a saved result page of the tests with the engine's count "
        "line, padded to its size with inline styles, scripts and markup that is no result. CPU "
        "time per page.")
    add("")
    add("| Page | One figure | Result list | List ÷ figure | Target | |")
    add("|---|---|---|---|---|---|")
    for i in range(3):
        figure, listed = rx[f"BM_ReadFigure/{i}"], rx[f"BM_ReadResultList/{i}"]
        ratio = listed["cpu_s"] / figure["cpu_s"]
        add(f"| {figure.get('label', i)} | {us(figure['cpu_s'])} | {us(listed['cpu_s'])} | "
            f"**{ratio:.2f} ×** | ≤ 2 × | {verdict(ratio <= 2)} |")


def keyvalues(path):
    return dict(line.split("=", 1) for line in Path(path).read_text().splitlines() if "=" in line)


def paced_run(arrivals_file, start_us, end_us):
    """One paced run from the mock's arrival log: per host its requests' arrival times (steady
    clock, s), and when its first and last request came, counted from the start of vesk-cli."""
    steady, wall = {}, {}
    for line in Path(arrivals_file).read_text().splitlines():
        if not line.strip():
            continue
        t_steady, t_wall, host, _path = line.split()
        steady.setdefault(host, []).append(int(t_steady) / 1e6)
        wall.setdefault(host, []).append(int(t_wall))
    hosts = {}
    for host, times in steady.items():
        times.sort()
        spacing = [b - a for a, b in zip(times, times[1:])]
        hosts[host] = {
            "requests": len(times),
            "spacing": spacing,
            "first_s": (min(wall[host]) - start_us) / 1e6,
            "last_s": (max(wall[host]) - start_us) / 1e6,
        }
    last = max(h["last_s"] for h in hosts.values())
    return {"hosts": hosts, "first_s": min(h["first_s"] for h in hosts.values()),
            "last_s": last, "tail_s": (end_us - start_us) / 1e6 - last}


def paced(directory):
    """The paced runs of bench/run.sh (raw results in DIRECTORY), by the mock's delay."""
    info = keyvalues(directory / "machine.txt")
    routes = int(info.get("routes", "1"))
    root = ET.parse(directory / "config.xml").getroot()
    config = {h.get("name").lower(): {"interval": int(h.get("interval", "0")) / 1e3,
                                      "jitter": int(h.get("jitter", "0")) / 1e3}
              for h in root.iter("host")}
    for item in root.iter("item"):
        host = urlsplit(item.get("url").replace("%s", "x")).hostname.lower()
        config.setdefault(host, {"interval": 0.0, "jitter": 0.0}).setdefault("metrics", []).append(item.get("name"))
    delays = []
    for delay in info["delays"].split():
        rows = [list(map(float, line.split()))
                for line in (directory / f"run-{delay}.txt").read_text().splitlines() if line.strip()]
        measured = []
        for i, row in enumerate(rows, 1):
            run = paced_run(directory / f"arrivals-{delay}-{i}.txt", int(row[5]), int(row[6]))
            # The bound the limits set: the slowest host's requests × its spacing over the routes
            # (half the jitter is added on average; none is configured here).
            run["bound"] = max(h["requests"] * (config[name]["interval"] + config[name]["jitter"] / 2)
                               for name, h in run["hosts"].items()) / routes
            run["wall"], run["figures"] = row[0], int(row[4])
            measured.append(run)
        median_run = sorted(measured, key=lambda r: r["wall"])[(len(measured) - 1) // 2]
        delays.append({"delay": int(delay), "runs": measured, "median": median_run,
                       "wall": statistics.median(r["wall"] for r in measured),
                       "ratio": statistics.median(r["wall"] / r["bound"] for r in measured)})
    return {"info": info, "config": config, "routes": routes, "delays": delays}


def paced_section(add, raw):
    pc = paced(raw / "paced")
    info, config = pc["info"], pc["config"]
    names = sorted(config, key=lambda n: (config[n]["interval"], n))
    add("")
    add(f"`vesk-cli run` over {int(info['sites']):,} sites × 3 metrics with "
        "[config-paced.xml](config-paced.xml): each metric on its own service host, and each host "
        "paced with its own interval (no jitter, retries or cool-down). One `vesk-mock-search` "
        "answers for all three hosts, listening on 127.0.0.1, 127.0.0.2 and 127.0.0.3; no "
        f"proxies, so {pc['routes']} outgoing address. Bound = the largest, over the hosts, of "
        "requests × interval ÷ outgoing addresses; the requests are counted in the mock's "
        "arrival log. The spacing is the time between two requests' arrival at the mock's "
        "handler. Wall time of the whole `vesk-cli run` process, as in section 1; medians of "
        f"{info['runs']} runs at each delay of the mock. The engine counts a host's interval "
        "from the answer of one request to the start of the next, so that the service never "
        "sees two requests closer than the interval however its answers are delayed; a run "
        "therefore takes about requests × (interval + answer time), which stays within 1.05 × "
        "the bound while an answer takes less than a twentieth of its host's interval.")
    add("")
    add(f"- Date: {info.get('date')}" + (f"; source: {info['source']}" if info.get("source") else ""))
    add(f"- Load average (1, 5, 15 min) at the start: {info.get('load_start')}; at the end: "
        f"{info.get('load_end')}")
    add("")
    add("| Mock delay | Hosts: requests × interval | Bound | Wall time | Wall ÷ bound | Target | |")
    add("|---|---|---|---|---|---|---|")
    for d in pc["delays"]:
        hosts = d["median"]["hosts"]
        limits = ", ".join(f"{n}: {hosts[n]['requests'] if n in hosts else 0} × "
                           f"{config[n]['interval'] * 1e3:.0f} ms" for n in names)
        bounds = {round(r["bound"], 6) for r in d["runs"]}
        bound = d["median"]["bound"]
        add(f"| {d['delay']} ms | {limits} | {bound:.2f} s{'' if len(bounds) == 1 else ' (varied)'} | "
            f"{d['wall']:.2f} s | **{d['ratio']:.3f} ×** | ≤ 1.05 × bound | {verdict(d['ratio'] <= 1.05)} |")
    add("")
    add("| Mock delay | Host (metric) | Interval | Requests | Host's own bound | Its last request at | "
        "Smallest spacing | Median spacing | Median spacing − interval | Spacing ≥ interval |")
    add("|---|---|---|---|---|---|---|---|---|---|")
    for d in pc["delays"]:
        for n in names:
            interval = config[n]["interval"]
            per_run = [r["hosts"][n] for r in d["runs"] if n in r["hosts"]]
            if not per_run:
                add(f"| {d['delay']} ms | {n} | {interval * 1e3:.0f} ms | 0 | | | | | | |")
                continue
            spacing = [s for h in per_run for s in h["spacing"]]
            requests = d["median"]["hosts"][n]["requests"]
            smallest = min(spacing) if spacing else float("nan")
            median_spacing = statistics.median(spacing) if spacing else float("nan")
            last = statistics.median(h["last_s"] for h in per_run)
            add(f"| {d['delay']} ms | {n} ({', '.join(config[n].get('metrics', []))}) | "
                f"{interval * 1e3:.0f} ms | {requests} | {requests * interval / pc['routes']:.2f} s | "
                f"{last:.2f} s | {smallest * 1e3:.1f} ms | {median_spacing * 1e3:.1f} ms | "
                f"{(median_spacing - interval) * 1e3:+.1f} ms | {verdict(smallest >= interval)} |")
    add("")
    add("Where the wall time goes, in the median run at each delay: from the start of `vesk-cli` "
        "to the first request; the slowest host's spacing beyond its interval over its requests "
        "after the first; from the last request to the end of `vesk-cli` (the last answer, "
        "the output).")
    add("")
    add("| Mock delay | Start → first request | Slowest host: (requests − 1) × (median spacing − interval) | "
        "Last request → end | Figures read |")
    add("|---|---|---|---|---|")
    for d in pc["delays"]:
        run = d["median"]
        slowest = max(run["hosts"], key=lambda n: run["hosts"][n]["requests"] * config[n]["interval"])
        h = run["hosts"][slowest]
        extra = (h["requests"] - 1) * (statistics.median(h["spacing"]) - config[slowest]["interval"])
        expected = int(info["sites"]) * sum(len(c.get("metrics", [])) for c in config.values())
        add(f"| {d['delay']} ms | {run['first_s']:.2f} s | {slowest}: {extra:+.2f} s | {run['tail_s']:.2f} s | "
            f"{run['figures']:,} of {expected:,} |")


def counted(path):
    """A run file of the archive section: as runs(), and the minor page faults (sixth column)."""
    out = runs(path)
    rows = [list(map(float, line.split())) for line in Path(path).read_text().splitlines() if line.strip()]
    out["faults"] = statistics.median(r[5] for r in rows)
    return out


def megabytes(count):
    return f"{count / 1e6:,.1f} MB"


def archive_section(add, raw):
    directory = raw / "archive"
    info = keyvalues(directory / "machine.txt")
    on, off = counted(directory / "run-on.txt"), counted(directory / "run-off.txt")
    on_nt, off_nt = counted(directory / "run-on-notrim.txt"), counted(directory / "run-off-notrim.txt")
    first = counted(directory / "first-on.txt")
    loads = [line.split()[0] for line in (directory / "loads.txt").read_text().splitlines() if line.strip()]
    add("")
    add("`vesk-cli run` over the 500 sites × 9 metrics = 4,500 items of section 1 against "
        "`vesk-mock-search` at 0 ms delay, with the bench config as it is (archiving on: every "
        "answer goes to answers.db, compressed with zstd on the archive's writer thread) and "
        "with the same config plus `<archive enabled=\"no\"/>` (archiving off), each in a program "
        "folder of its own. CPU time is user + system of the whole process, the writer thread "
        f"included, as in section 1; medians of {info.get('runs')} runs of each, on and off "
        "taking turns at going first. The first run into a new answers.db (the host's "
        "dictionary trained from its first 16 answers) is shown apart; the later runs use the "
        "stored dictionary, as section 1's runs at 0 ms do. The second pair of rows repeats "
        "the pair with glibc's heap trimming and large-block mapping off "
        f"(`GLIBC_TUNABLES={info.get('no_trim')}`), which separates the archive's own work "
        "from the cost of the allocator (see the page faults).")
    add("")
    add(f"- Date: {info.get('date')}" + (f"; source: {info['source']}" if info.get("source") else ""))
    add(f"- Load average (1, 5, 15 min) at the start: {info.get('load_start')}; at the end: "
        f"{info.get('load_end')}; 1-minute load after each round of 7.1: {', '.join(loads)}")
    add("- The load during the section is mostly its own: `vesk-cli run` at 0 ms keeps its five "
        "workers, the archive's writer and the mock service's threads runnable on the two cores "
        "(runs of it alone raise the 1-minute load from below 1 to about 4 within 75 s), and "
        "the reparse keeps one core busy while that load decays.")
    add("")
    add("### 7.1 CPU per item, archiving on and off")
    add("")
    add("| Measurement | CPU per item | Wall time | Minor page faults | Peak memory | Target | |")
    add("|---|---|---|---|---|---|---|")

    def row(label, r, target="", ok=None):
        add(f"| {label} | {us(r['cpu'] / ITEMS_500)} | {r['wall']:.2f} s | {r['faults']:,.0f} | "
            f"{r['rss_mb']:,.0f} MB | {target} | {'' if ok is None else verdict(ok)} |")

    row("archiving on", on)
    row("archiving off", off)
    ratio = on["cpu"] / off["cpu"]
    add(f"| **on ÷ off** | **{ratio:.2f} ×** | {on['wall'] / off['wall']:.2f} × | | | ≤ 1.10 × | "
        f"{verdict(ratio <= 1.10)} |")
    baseline_file = raw / "baseline-0.txt"
    if baseline_file.exists():
        base = runs(baseline_file)
        when = keyvalues(raw / "throughput.txt") if (raw / "throughput.txt").exists() else {}
        stamp = f", {when['date']}" if when.get("date") else ""
        ratio_b = off["cpu"] / base["cpu"]
        add(f"| curl baseline (section 1, 0 ms{stamp}) | {us(base['cpu'] / ITEMS_500)} | "
            f"{base['wall']:.2f} s | | | | |")
        add(f"| **off ÷ baseline** | **{ratio_b:.2f} ×** | | | | ≤ 1.00 × | {verdict(ratio_b <= 1.0)} |")
        add(f"| on ÷ baseline | {on['cpu'] / base['cpu']:.2f} × | | | | | |")
    else:
        add("| curl baseline | not measured (section 1's raw results are missing) | | | | | |")
    row("first run into a new answers.db, archiving on (dictionary trained)", first)
    row("archiving on, heap trimming off", on_nt)
    row("archiving off, heap trimming off", off_nt)
    add(f"| on ÷ off, heap trimming off | {on_nt['cpu'] / off_nt['cpu']:.2f} × | "
        f"{on_nt['wall'] / off_nt['wall']:.2f} × | | | | |")
    add(f"| archiving's own CPU per item (on − off, heap trimming off) | "
        f"{us((on_nt['cpu'] - off_nt['cpu']) / ITEMS_500)} | | | | | |")

    add("")
    add("### 7.2 Stored size")
    add("")
    add("Raw: the sum of the answers' sizes as received (column Size); stored: the sum of the "
        "compressed bodies (`LENGTH(Body)`); file: the size of answers.db (no write-ahead log "
        "left once `vesk-cli` has ended). Without a dictionary: the answers compressed before "
        "the host's dictionary was trained.")
    add("")
    add("| answers.db | Answers | Raw | Stored bodies | Stored ÷ raw | File | File ÷ raw | "
        "File per answer | Target | |")
    add("|---|---|---|---|---|---|---|---|---|---|")
    dbs = [("section 1's runs (500 sites, 10 ms and 0 ms, one folder)", raw / "answers-500.txt"),
           ("one run into a new answers.db (the first run of 7.1)", directory / "answers-first.txt"),
           ("10,000 sites, one run (7.3)", directory / "answers-10000.txt")]
    plain = None
    for label, path in dbs:
        if not path.exists():
            add(f"| {label} | not measured ({path.name} is missing) | | | | | | | | |")
            continue
        d = {k: int(v) for k, v in keyvalues(path).items()}
        if d["plain_answers"] and (plain is None or path.name == "answers-first.txt"):
            plain = d
        stored, size, file = d["stored_bytes"], d["raw_bytes"], d["file_bytes"] + d["wal_bytes"]
        add(f"| {label} | {d['answers']:,} | {megabytes(size)} | {megabytes(stored)} | "
            f"1/{size / stored:.0f} = {stored / size:.1%} | {megabytes(file)} | "
            f"**1/{size / file:.0f} = {file / size:.1%}** | {file / d['answers']:,.0f} B "
            f"(body {stored / d['answers']:,.0f} B) | ≤ 1/10 | {verdict(file <= size / 10)} |")
    if plain:
        add("")
        add(f"One run into a new answers.db: the {plain['plain_answers']} answers marked as stored "
            f"without a dictionary take {plain['plain_stored_bytes'] / plain['plain_answers']:,.0f} B "
            f"each, 1/{plain['plain_raw_bytes'] / plain['plain_stored_bytes']:.0f} of raw; the "
            f"dictionary itself {plain['dict_bytes']:,} B. The file has {plain['page_count']:,} pages "
            f"of {plain['page_size']:,} B for {plain['answers']:,} answers: a row of about 2 KB "
            "leaves too little room in its page for a second one.")

    add("")
    add("### 7.3 Reparse of a 10,000-site day")
    add("")
    rp_rows = [list(map(float, line.split()))
               for line in (directory / "reparse.txt").read_text().splitlines() if line.strip()]
    rp = runs(directory / "reparse.txt")
    answers = int(rp_rows[0][4])
    changed = {int(r[6]) for r in rp_rows}
    rp_loads = [line.split()[0] for line in (directory / "reparse-loads.txt").read_text().splitlines()
                if line.strip()]
    made = {"memory": "section 4's run, its folder reused",
            "archive": "a run of 10,000 sites at 0 ms delay in this section"}.get(info.get("made"), "a run")
    add(f"`vesk-cli reparse --date {info.get('day')} --format csv > /dev/null` over a day of "
        f"10,000 sites × 9 metrics (answers.db made by {made}): the latest "
        "answer of every site and definition read from the archive, decompressed, decoded and "
        f"matched with config.xml as it is. Median of {rp['n']} runs (the file in the page "
        f"cache after the first); 1-minute load before each run: {', '.join(rp_loads)}.")
    add("")
    add("| Measurement | Value | Target | |")
    add("|---|---|---|---|")
    add(f"| Wall time | **{rp['wall']:.1f} s** | < 30 s | {verdict(rp['wall'] < 30)} |")
    add(f"| CPU time (user + system) | {rp['cpu']:.1f} s = {us(rp['cpu'] / max(answers, 1))} per answer | | |")
    add(f"| Peak resident memory | {rp['rss_mb']:,.0f} MB | | |")
    add(f"| Answers read again / changed | {answers:,} / {', '.join(map(str, sorted(changed)))} | "
        "90,000 / 0 | |")
    make = directory / "make-10000.txt"
    if info.get("made") == "memory":
        make = raw / "run-10000.txt"
    if make.exists():
        m = runs(make)
        add(f"| The run that archived the day (archiving on, 0 ms): wall / CPU / peak memory | "
            f"{m['wall']:.1f} s / {m['cpu']:.1f} s / {m['rss_mb']:,.0f} MB | | |")
    add("")
    add("Where the time and bytes go, and what would change it: "
        "[FINDINGS.md](FINDINGS.md#answer-archive).")


def team_section(add, raw):
    t = raw / "team"
    machine = keyvalues(t / "machine.txt")
    hist = medians(t / "history.json")
    load, save, click = hist["BM_LoadData"], hist["BM_Save"], hist["BM_HistoryListAndChart"]
    add("")
    add(f"A private PostgreSQL server on 127.0.0.1 started by `bench/run.sh` ({machine.get('server')}; "
        f"shared_buffers {machine.get('shared_buffers')}, so that the buffer cache holds the history "
        "and its indexes (1.1 GB) as a team's server set up for its data would, the other settings "
        "default; its cluster in the work folder), reached by libpq over TCP as a team's server on "
        "the local network would be.")
    add("")
    add(f"- Date: {machine.get('date')}; source: {machine.get('source')}")
    add(f"- Load average (1, 5, 15 min) at the start: {machine.get('load_start')}; at the end: "
        f"{machine.get('load_end')}")
    add("")
    add(f"History of section 2 ({int(load['sites']):,} sites × 365 days = {int(load['rows']):,} rows) "
        "copied into the server's database (`bench_history --db`), site list in the database; "
        f"medians of {machine.get('runs')} runs.")
    add("")
    add("| Measurement | Median wall | CPU of Vesk | Target | |")
    add("|---|---|---|---|---|")
    mig = hist.get("BM_Migrate/repeats:1", {})
    if "rows_copied" in mig:
        add(f"| Migration of the SQLite history into the empty database (`CopyHistory`, COPY, "
            f"{int(mig['rows_copied']):,} rows, one transaction; measured once, when the database was made) | "
            f"{mig['real_s']:,.1f} s | {mig['cpu_s']:,.1f} s | | |")
    add(f"| `LoadData`: config.xml, the site list and every site's latest known figures from the "
        f"server, site list filled | {ms(load['real_s'])} | {ms(load['cpu_s'])} | < 1 s | "
        f"{verdict(load['real_s'] < 1)} |")
    add(f"| `Save` of 10,000 sites (one upsert per site and day, in one transaction) | "
        f"{ms(save['real_s'])} | {ms(save['cpu_s'])} | < 1 s | {verdict(save['real_s'] < 1)} |")
    add(f"| History list + chart of one site ({int(click['rows_listed'])} rows, {int(click['points'])} points) | "
        f"{ms(click['real_s'])} | {ms(click['cpu_s'])} | | |")
    compare_row(add, hist)
    add("")
    single = [int(x) / 1000 for x in (t / "single.txt").read_text().split()]
    shared = [int(x) / 1000 for x in (t / "shared.txt").read_text().split()]
    owners = [line.split() for line in (t / "owners.txt").read_text().splitlines() if line.strip()]
    sites, interval = int(machine["sites"]), int(machine["interval"])
    add(f"Shared run: {sites} sites × 9 metrics, the metrics on three hosts (three each), each host "
        f"paced at {interval} ms without jitter; one `vesk-mock-search` answers for all three "
        "(0 ms delay). One process: `vesk-cli run` on the database's site list. Three processes: "
        "`vesk-cli run --shared`, started together, each in its own program folder, each pacing on "
        "its own as a machine with its own outgoing address does; wall time from their start to the "
        "end of the last, each having printed the whole run's table. Runs back to back, after one "
        "shared run that is not timed (the first run into each folder's new answers.db trains its "
        "dictionaries).")
    add("")
    add("| Run | One process | Three processes | Items by process | Three ÷ (one ÷ 3) | Target | |")
    add("|---|---|---|---|---|---|---|")
    for i, (one, three) in enumerate(zip(single, shared)):
        ratio = three / (one / 3)
        add(f"| {i + 1} | {one:.2f} s | {three:.2f} s | {' / '.join(owners[i]) if i < len(owners) else ''} | "
            f"**{ratio:.3f} ×** | ≤ 1.10 × | {verdict(ratio <= 1.10)} |")
    one, three = statistics.median(single), statistics.median(shared)
    add(f"| median | {one:.2f} s | {three:.2f} s | | **{three / (one / 3):.3f} ×** | ≤ 1.10 × | "
        f"{verdict(three / (one / 3) <= 1.10)} |")


def loaders_section(add, raw):
    directory = raw / "loaders"
    info = keyvalues(directory / "machine.txt")
    elements, sites = int(info["config_elements"]), int(info["sites"])
    add("")
    add("`vesk-cli` reading large files, each at its full size and at a tenth (a cost linear in "
        "the size grows ten times; one that compares each element with all others, a hundred "
        f"times). config.xml: the nine definitions of [config.xml](config.xml) and "
        f"{elements - 9:,} host elements, each of its own host and written over two lines, so that "
        "the check finds no fault and reads it to the end; `check` checks it, `sites` loads it "
        "(and the empty site list). WebSite.xml: `sites` over a folder of that many sites "
        "(start-up as every command has it: config.xml, the site list, every site's latest "
        "figures from the empty history, the list printed). Import: `import` of a CSV file "
        "with a title line, the sites and every thousandth of them again in capitals (found as a "
        "duplicate), into a new program folder. Wall time and peak memory of the whole process; "
        f"medians of {info.get('runs')} runs.")
    add("")
    add(f"- Date: {info.get('date')}; source: {info.get('source')}")
    add(f"- Load average (1, 5, 15 min) at the start: {info.get('load_start')}; at the end: "
        f"{info.get('load_end')}")
    add("")
    add("| Measurement | Size | Wall at a tenth | Wall | Wall ÷ wall at a tenth | Peak memory | Target | |")
    add("|---|---|---|---|---|---|---|---|")
    rows = [("`check` of config.xml", "check", elements, "elements", True),
            ("Loading config.xml (`sites`)", "config", elements, "elements", True),
            ("Loading WebSite.xml (`sites`)", "sites", sites, "sites", False),
            ("`import` of a list of domains", "import", sites, "domains", True)]
    for label, name, size, unit, targeted in rows:
        small, full = runs(directory / f"{name}-{size // 10}.txt"), runs(directory / f"{name}-{size}.txt")
        target = "< 2 s" if targeted else ""
        add(f"| {label} | {size:,} {unit} | {ms(small['wall'])} | **{full['wall']:.2f} s** | "
            f"{full['wall'] / small['wall']:.1f} × | {full['rss_mb']:,.0f} MB | {target} | "
            f"{verdict(full['wall'] < 2) if targeted else ''} |")
    add("")
    add("What the loaders cost before they were made linear: "
        "[FINDINGS.md](FINDINGS.md#loaders-that-compared-everything-with-everything).")


def positions_section(add, raw):
    stores = [("SQLite file", medians(raw / "positions-sqlite.json")),
              ("PostgreSQL (private server, default settings)", medians(raw / "positions-postgres.json"))]
    add("")
    add("10,000 keywords (1,000 sites × 10) with a position on two engines for each of 365 days: "
        "7,300,000 rows, one in five \"not in the top 50\" (`bench_positions`).")
    add("")
    add("| Store | Start-up load: every keyword's latest position, change and best | Save of one day's "
        "20,000 positions (one transaction) | Peak memory of the run |")
    add("|---|---|---|---|")
    for name, result in stores:
        load, save = result["BM_Standings"], result["BM_SaveDay"]
        add(f"| {name} | {ms(load['real_s'])} ({int(load['Standings']):,} standings; "
            f"< 1 s {verdict(load['real_s'] < 1)}) | {ms(save['real_s'])} "
            f"(< 1 s {verdict(save['real_s'] < 1)}) | {save['PeakMB']:,.0f} MB |")
def ranks_section(add, raw):
    directory = raw / "ranks"
    info = keyvalues(directory / "machine.txt")
    runs = []
    for i in range(1, int(info["runs"]) + 1):
        run = dict(line.split(" ", 1) for line in (directory / f"run-{i}.txt").read_text().splitlines())
        runs.append({k: float(v) for k, v in run.items()})
    run = sorted(runs, key=lambda r: r["ratio"])[len(runs) // 2]
    hosts = sorted(k[len("requests_"):] for k in run if k.startswith("requests_"))
    add("")
    add(f"`bench_rank`: {int(info['keywords']):,} keywords on each of two engines, three result "
        "pages deep, read with the shipped rank definitions of Bing (pages from 127.0.0.1) and "
        "Baidu (from 127.0.0.2, GBK), while the paced run's figure queries of "
        f"{int(info['sites'])} sites × 3 metrics go to the same hosts "
        "([config-paced.xml](config-paced.xml): 200, 350 and 500 ms, no jitter). "
        "`vesk-mock-search` places the site on page 1, 2 or 3 or not at all, a quarter of the "
        "keywords each, and answers at once. Bound = the largest, over the hosts, of "
        "(requests − 1) × interval; the smallest spacing is the mock's, between two arrivals at "
        f"one host. Runs: {info['runs']}, the median shown.")
    add("")
    add(f"- Date: {info.get('date')}" + (f"; source: {info['source']}" if info.get("source") else ""))
    add(f"- Load average (1, 5, 15 min) at the start: {info.get('load_start')}; at the end: "
        f"{info.get('load_end')}")
    add("")
    add("| Host | Interval | Requests | Smallest spacing | Spacing ≥ interval |")
    add("|---|---|---|---|---|")
    for h in hosts:
        interval, smallest = run[f"interval_ms_{h}"], run.get(f"min_spacing_ms_{h}", float("nan"))
        add(f"| {h} | {interval:.0f} ms | {run[f'requests_{h}']:.0f} | {smallest:.1f} ms | "
            f"{verdict(smallest >= interval)} |")
    add("")
    add("| Bound | Wall time | Wall ÷ bound | Target | | Pages read | Found on page 1 / 2 / 3 | "
        "Not in the top 30 | Outcomes unlike the service's placing |")
    add("|---|---|---|---|---|---|---|---|---|")
    add(f"| {run['bound_s']:.2f} s | {run['wall_s']:.2f} s | **{run['ratio']:.3f} ×** | ≤ 1.05 × bound | "
        f"{verdict(run['ratio'] <= 1.05)} | {run['pages_read']:,.0f} | "
        f"{run.get('found_page1', 0):.0f} / {run.get('found_page2', 0):.0f} / "
        f"{run.get('found_page3', 0):.0f} | {run.get('found_absent', 0):.0f} | {run['wrong']:.0f} |")


def section(add, title, render, raw):
    """A section of the report; one whose raw results are missing (bench/run.sh with
    VESK_BENCH_ONLY and no earlier run of that section in the work folder) says so."""
    add(f"## {title}")
    body = []
    try:
        render(body.append, raw)
    except FileNotFoundError as e:
        body = ["", f"Not measured: {e.filename} is missing (bench/run.sh measures the section when "
                    "VESK_BENCH_ONLY is unset or names it)."]
    for line in body:
        add(line)
    add("")


def main():
    raw = Path(sys.argv[1])
    machine = dict(line.split("=", 1) for line in (raw / "machine.txt").read_text().splitlines() if "=" in line)
    lines = []
    add = lines.append
    add("# Benchmark results")
    add("")
    add("Written by `bench/run.sh` (usage in its header). Figures are medians of "
        f"{machine.get('runs')} runs; absolute times vary between machines, the ratios less so.")
    add("")
    add(f"- Machine: {machine.get('cpu')}, `nproc` = {machine.get('nproc')}")
    add(f"- Date: {machine.get('date')}")
    if machine.get("source"):
        add(f"- Source: {machine.get('source')}")
    add(f"- Load average (1, 5, 15 min) at the start: {machine.get('load_start')}; at the end: "
        f"{machine.get('load_end')}")
    if machine.get("note"):
        add(f"- Meanwhile: {machine.get('note')}")
    add("")

    section(add, "1. Query run throughput", throughput, raw)
    section(add, "2. History scale", history, raw)
    section(add, "3. List refresh", list_refresh, raw)
    section(add, "4. Memory", memory, raw)
    section(add, "5. Regular expressions", regex, raw)
    section(add, "6. Paced run", paced_section, raw)
    section(add, "7. Answer archive", archive_section, raw)
    section(add, "8. Team database", team_section, raw)
    section(add, "9. Loaders", loaders_section, raw)
    section(add, "10. Keyword positions", positions_section, raw)
    section(add, "11. Keyword positions, paced", ranks_section, raw)
    add("## What the profiles showed")
    add("")
    add("The causes of the misses found with perf, the fixes made in the product and the figures "
        "before and after them are in [FINDINGS.md](FINDINGS.md).")
    Path(sys.argv[2]).write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
