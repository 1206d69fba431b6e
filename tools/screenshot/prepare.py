#!/usr/bin/env python3
"""Lays out a program folder for the screenshot: query definitions pointing at a local web
server (serve.py), a few sites, and a history database holding earlier figures of them.

prepare.py FOLDER PORT
FOLDER already holds the Vesk executable and an empty vesk.db; serve.py on PORT answers from
FOLDER/pages."""
import datetime
import os
import sqlite3
import sys

folder, port = sys.argv[1], int(sys.argv[2])
base = f"http://127.0.0.1:{port}"

# metric key, and today's figure for each site: None means the page is missing (the query
# fails), "hold" that the service never answers (the query is still running), "503" that the
# service is unavailable and "blocked" that it answers with a verification page.
sites = ["www.debian.org", "www.qt.io", "www.python.org", "www.sqlite.org", "www.wikipedia.org"]
today = {
    "baidu": [18200, 9540, 24030, 3120, "hold"],
    "baiduf": [5310, 2210, 8820, 940, 6120],
    "google": [12500, 4020, 31000, 8810, None],
    "googlef": [4800, 1250, "blocked", 510, None],
    "googlepr": [8, 7, 8, 7, 9],
    "alexa": [2890, None, 980, 21800, 13],
    "sogou": [6410, "503", 9750, 410, 7020],
    "sogouf": [2100, "hold", 3300, 120, 5120],
}
blocked_page = "<html><head><title>验证</title></head><body>unusual traffic</body></html>\n"

items = []
for number, (key, figures) in enumerate(today.items(), start=1):
    items.append(f'  <item id="{number}" name="{key}" url="{base}/{key}/%s.html" '
                 f'ex="found ([\\d,]+) results" block="unusual traffic" action="get"/>')
    os.makedirs(os.path.join(folder, "pages", key), exist_ok=True)
    for listing in ("hold.txt", "status.txt"):
        open(os.path.join(folder, "pages", listing), "a").close()
    for site, figure in zip(sites, figures):
        if figure == "hold":
            with open(os.path.join(folder, "pages", "hold.txt"), "a") as held:
                held.write(f"/{key}/{site}.html\n")
        elif figure == "503":
            with open(os.path.join(folder, "pages", "status.txt"), "a") as status:
                status.write(f"/{key}/{site}.html 503\n")
        elif figure == "blocked":
            with open(os.path.join(folder, "pages", key, site + ".html"), "w") as page:
                page.write(blocked_page)
        elif figure is not None:
            with open(os.path.join(folder, "pages", key, site + ".html"), "w") as page:
                page.write(f"<html><body><p>found {figure:,} results</p></body></html>\n")

# The shipped rank definitions of Baidu and Bing, asking serve.py for a keyword's result pages.
with open(os.path.join(os.path.dirname(__file__), "..", "..", "data", "config.xml")) as shipped:
    definitions = shipped.read()
for engine in ("baidu", "bing"):
    start = definitions.index(f'<rank name="{engine}"')
    element = definitions[start:definitions.index("/>", start) + 2]
    url = element.index('url="') + 5
    items.append("  " + element[:url] + f"{base}/rank/{engine}/%s/%p.html" +
                 element[element.index('"', url):])

with open(os.path.join(folder, "config.xml"), "w") as config:
    config.write('<?xml version="1.0" encoding="utf-8"?>\n<config>\n' + "\n".join(items) +
                 "\n</config>\n")
with open(os.path.join(folder, "WebSite.xml"), "w") as websites:
    websites.write('<?xml version="1.0" encoding="utf-8"?>\n<websites>\n' +
                   "".join(f'\t<website site="{site}" />\n' for site in sites) + "</websites>\n")

# Two weeks of history: figures growing towards today's, with some ups and downs.
db = sqlite3.connect(os.path.join(folder, "vesk.db"))
now = datetime.datetime.now().replace(hour=9, minute=30, second=0, microsecond=0)
wave = [0.80, 0.83, 0.82, 0.86, 0.88, 0.87, 0.90, 0.93, 0.92, 0.95, 0.97, 0.96, 1.02, 0.99]
for i, site in enumerate(sites):
    for day, factor in enumerate(wave):
        when = now - datetime.timedelta(days=len(wave) - day)
        row = {key: (int(figures[i] * (2 - factor if key == "alexa" else factor))
                     if isinstance(figures[i], int) else 5000 + day * 40)
               for key, figures in today.items()}
        row["googlepr"] = today["googlepr"][i]
        db.execute("INSERT INTO DATA(WebSite, riqi, Baidu, BaiduF, Google, GoogleF, GooglePR, "
                   "Alexa, Sogou, SogouF) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   (site, when.strftime("%Y-%m-%d %H:%M:%S.000"), row["baidu"], row["baiduf"],
                    row["google"], row["googlef"], row["googlepr"], row["alexa"], row["sogou"],
                    row["sogouf"]))
db.commit()
db.close()
