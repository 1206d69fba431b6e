#!/usr/bin/env python3
"""Gives the keywords of the screenshot's site two weeks of positions on Baidu and Bing, and lays
out today's result pages for serve.py: some keywords found on page 1 or 2, one in none of the
five pages read, one whose engine is busy (503) and one whose first page never comes (so that
the run is still going when the picture is taken).

positions.py FOLDER
FOLDER/vesk.db already holds the keywords (vesk-cli keyword add); FOLDER/pages is serve.py's."""
import datetime
import os
import sqlite3
import sys

folder = sys.argv[1]
site = "www.python.org"
# keyword: today's place on (baidu, bing); None: in none of the pages read; "503": the engine is
# busy; "hold": the page never comes.
today = {
    "python 教程": (3, 5),
    "python 下载": (1, 2),
    "编程语言": (14, 9),
    "pip 安装": (None, 27),
    "python 官网": (1, "503"),
    "asyncio": ("hold", 4),
}
# Where each keyword stood over the last two weeks, from the oldest day: a trend towards today's
# place, one failed day and days in none of the pages read, so that the chart shows each kind.
wave = [9, 8, 8, 7, 6, 7, 5, 5, 4, 4, 3, 3, 2, 1]


def organic_hosts(page, mine):
    return [site if i == mine else f"r{page}{i}.example" for i in range(1, 11)]


def baidu_page(hosts):
    results = "".join(
        f'<div class="result c-container" mu="https://{host}/kw"><h3><a href="http://www.baidu.com/'
        f'link?url=x{i}">{host}</a></h3><span class="c-showurl">{host}/kw</span></div>\n'
        for i, host in enumerate(hosts))
    return (f'<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>'
            f'<div id="content_left">\n{results}</div><div id="page"></div></body></html>\n')


def bing_page(hosts):
    results = "".join(
        f'<li class="b_algo"><h2><a href="https://{host}/kw">{host}</a></h2>'
        f'<div class="b_caption"><cite>https://{host} › kw</cite><p>About.</p></div></li>\n'
        for host in hosts)
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><ol id="b_results">\n'
            f'{results}</ol></body></html>\n')


def serve(engine, keyword, place):
    pages = os.path.join(folder, "pages")
    base = f"/rank/{engine}/{keyword}"
    if place in ("hold", "503"):
        listing = "hold.txt" if place == "hold" else "status.txt"
        with open(os.path.join(pages, listing), "a") as out:
            out.write(f"{base}/1.html" + (" 503" if place == "503" else "") + "\n")
        return
    last = 5 if place is None else (place + 9) // 10
    os.makedirs(os.path.join(pages, base.lstrip("/")), exist_ok=True)
    for page in range(1, last + 1):
        mine = place - (page - 1) * 10 if place is not None and page == last else 0
        write = baidu_page if engine == "baidu" else bing_page
        with open(os.path.join(pages, base.lstrip("/"), f"{page}.html"), "w") as out:
            out.write(write(organic_hosts(page, mine)))


for keyword, places in today.items():
    for engine, place in zip(("baidu", "bing"), places):
        serve(engine, keyword, place)

db = sqlite3.connect(os.path.join(folder, "vesk.db"))
ids = dict(db.execute("SELECT Keyword, ID FROM KEYWORD WHERE WebSite = ?", (site,)))
now = datetime.datetime.now().replace(hour=9, minute=30, second=0, microsecond=0)
for number, (keyword, places) in enumerate(today.items()):
    for engine, place in zip(("baidu", "bing"), places):
        aim = place if isinstance(place, int) else 12
        best = None
        for day, step in enumerate(wave):
            when = now - datetime.timedelta(days=len(wave) - day)
            row = {"Outcome": "found", "Position": max(1, aim + step - 1 + number % 3),
                   "Reason": "", "Depth": 50}
            if day == 4 + number:
                row.update(Outcome="failed", Position=None, Reason="HTTP 503")
            elif place is None and day >= 10:
                row.update(Outcome="not found", Position=None)
            if row["Position"] is not None and (best is None or row["Position"] < best[0]):
                best = (row["Position"], when.strftime("%Y-%m-%d"))
            db.execute("INSERT INTO POSITION(KeywordID, Engine, Day, riqi, Outcome, Position, Url, "
                       "Depth, PagesRead, Reason, Top) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       (ids[keyword], engine, when.strftime("%Y-%m-%d"),
                        when.strftime("%Y-%m-%d %H:%M:%S.000"), row["Outcome"], row["Position"],
                        f"https://{site}/kw" if row["Position"] else "", row["Depth"], 1,
                        row["Reason"], ""))
        db.execute("INSERT INTO POSITION_LATEST(KeywordID, Engine, Day, Best, BestDay) "
                   "VALUES(?, ?, ?, ?, ?)",
                   (ids[keyword], engine, (now - datetime.timedelta(days=1)).strftime("%Y-%m-%d"),
                    best[0] if best else None, best[1] if best else None))
db.commit()
db.close()
