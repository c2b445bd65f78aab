#!/usr/bin/python3
"""The operator's page in a real headless chromium on loopback, medians of several runs,
each figure against a baseline measured in the same run:
  - navigation to "sky-drawn" at 360x640 (tonight's default catalogue), against the
    navigation to a bare answer of the same daemon (no script, no style);
  - Point pressed to "report-shown", against a fetch of /api/state from the page;
  - a GoTo stored by an LX200 client to the reticle moved on the page, against an
    LX200 :GR# answered;
  - the bytes of the page's files and of tonight's sky, as sent and gzipped;
  - the idle link with a page open: processor time over the window and wake-ups a
    second, against the same link with no page open.

    bench_page_browser               7 runs, 60 s idle
    bench_page_browser --quick       3 runs, 5 s idle (for CI)
"""
import argparse
import gzip
import os
import socket
import statistics
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import page_test  # noqa: E402  (the link and the browser as the tests start them)
from page_test import Link, browser, marked, wait_until  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_and_switches(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    switches = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
    return cpu, switches


def idle(link, seconds):
    c0, s0 = cpu_and_switches(link.proc.pid)
    time.sleep(seconds)
    c1, s1 = cpu_and_switches(link.proc.pid)
    return c1 - c0, (s1 - s0) / seconds


def fetch(link, path):
    request = urllib.request.Request(link.origin + path, headers={
        "Cookie": "puntamov_key_%d=%s" % (link.port, link.key)})
    with urllib.request.urlopen(request, timeout=30) as r:
        return r.read()


def lx200(link, command, until):
    with socket.create_connection(("127.0.0.1", link.lx200), timeout=30) as s:
        start = time.perf_counter()
        s.sendall(command)
        got = b""
        while not got.endswith(until):
            got += s.recv(64)
        return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--program-report", default="")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    page_test.ARGS = args
    runs = 3 if args.quick else 7
    idle_seconds = 5 if args.quick else 60

    link = Link()
    driver = browser(360, 640, True)
    try:
        # Navigation, against the daemon's short page without the key.
        drawn, bare = [], []
        for _ in range(runs):
            driver.get(link.origin + "/nothing")
            bare.append(driver.execute_script(
                "const n = performance.getEntriesByType('navigation')[0]; return n.loadEventEnd;"))
            driver.get(link.url)
            wait_until(lambda: marked(driver, "sky-drawn"))
            drawn.append(driver.execute_script(
                "return performance.getEntriesByName('sky-drawn')[0].startTime;"))

        # Point to its report, against a fetch of the state from the page.
        box = driver.find_element(By.ID, "search")
        box.send_keys("Betelgeuse\n")
        wait_until(lambda: driver.execute_script("return document.getElementById('report').textContent"))
        point, state = [], []
        for _ in range(runs):
            driver.execute_script("performance.clearMarks()")
            driver.find_element(By.ID, "point").click()
            wait_until(lambda: marked(driver, "report-shown"))
            point.append(driver.execute_script(
                "return performance.getEntriesByName('report-shown')[0].startTime -"
                " performance.getEntriesByName('point-pressed')[0].startTime;"))
            state.append(driver.execute_async_script(
                "const done = arguments[0]; const t = performance.now();"
                "fetch('/api/state').then(r => r.json()).then(() => done(performance.now() - t));"))

        # An LX200 GoTo to the reticle moved, against :GR# answered.
        driver.execute_script("""
            window.moved = 0;
            new MutationObserver(() => { window.moved = Date.now(); })
              .observe(document.getElementById('telescope'), {attributes: true, attributeFilter: ['data-ra']});""")
        moved, gr = [], []
        for i in range(runs):
            driver.execute_script("window.moved = 0;")
            ra = "05:%02d:00" % (40 + i)
            sent = time.time()
            lx200(link, (":Sr%s#:Sd+10*30:00#:MS#" % ra).encode(), b"0")
            wait_until(lambda: driver.execute_script("return window.moved;"), 10)
            moved.append(driver.execute_script("return window.moved;") - sent * 1000)
            gr.append(lx200(link, b":GR#", b"#") * 1000)

        # Bytes.
        files = sum(len(fetch(link, p)) for p in ("/", "/page.js", "/page.css", "/icon.svg"))
        files_gz = sum(len(gzip.compress(fetch(link, p))) for p in ("/", "/page.js", "/page.css", "/icon.svg"))
        sky = fetch(link, "/api/sky")

        # Idle: with the page open, then with none.
        cpu_open, wake_open = idle(link, idle_seconds)
    finally:
        driver.quit()
    if not args.quick:
        # A closed page's stream is found closed at its next keep-alive comment.
        time.sleep(22)
    cpu_none, wake_none = idle(link, idle_seconds)
    link.stop()

    med = statistics.median
    print("navigation to sky-drawn (360x640): median %.0f ms; a bare answer %.0f ms (x%.1f); goal 300 ms"
          % (med(drawn), med(bare), med(drawn) / max(med(bare), 0.1)))
    print("Point to report-shown: median %.1f ms; a fetch of /api/state %.1f ms (x%.1f); goal 50 ms"
          % (med(point), med(state), med(point) / max(med(state), 0.01)))
    print("LX200 GoTo to the reticle moved: median %.0f ms; :GR# answered %.2f ms; goal 1000 ms"
          % (med(moved), med(gr)))
    print("page files: %d bytes, %d gzipped (limit 100 KB); tonight's sky: %d bytes, %d gzipped"
          % (files, files_gz, len(sky), len(gzip.compress(sky))))
    print("idle %d s with a page open: %.2f s of processor, %.1f wake-ups/s; with none: %.2f s, %.1f wake-ups/s"
          % (idle_seconds, cpu_open, wake_open, cpu_none, wake_none))


if __name__ == "__main__":
    main()
