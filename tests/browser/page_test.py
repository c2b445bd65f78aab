#!/usr/bin/python3
"""The operator's page in a real browser: Debian's chromium, headless, driven by Debian's
python3-selenium through chromium-driver. The link runs as a user runs it, on a drive C
of its own, with a kept site chosen so that M42 stands near the meridian now (and Spica
well below the horizon). The program itself (program_report, a run of `puntamov` on a
pseudo-terminal) says what the report of a move must be.

    page_test.py --link PUNTAMOV-LINK --program-report PROGRAM_REPORT [unittest args]
    page_test.py ... --screenshot FILE   (also keeps the night screenshot of the sheet)
"""
import argparse
import fcntl
import json
import math
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

ARGS = None
SCALE = max(1, int(os.environ.get("PUNTAMOV_TEST_TIME_SCALE", "1") or "1"))
LIMIT = 30 * SCALE  # seconds for anything to happen

POSITION = b" 5             30            0             45            10            20 \r\n"
M42_RA_HOURS = 5.59  # near enough: the site is chosen so that it stands high


def wait_until(what, limit=LIMIT, every=0.05):
    end = time.monotonic() + limit
    while True:
        got = what()
        if got:
            return got
        if time.monotonic() > end:
            return got
        time.sleep(every)


def site_for_now():
    """A site on the equator whose meridian holds M42 at this moment."""
    jd = time.time() / 86400 + 2440587.5
    gmst = (18.697374558 + 24.06570982441908 * (jd - 2451545.0)) % 24
    lon = ((M42_RA_HOURS - gmst) * 15 + 540) % 360 - 180
    return "0.0000,%.4f,0\n" % lon


class Link:
    """puntamov-link on a fresh drive C, its two outputs read as they come."""

    def __init__(self, extra=(), site=True):
        self.drive = tempfile.mkdtemp(prefix="puntamov-page-")
        os.makedirs(os.path.join(self.drive, "celest"))
        if site:
            with open(self.file_path("Sito.txt"), "w") as f:
                f.write(site_for_now())
        with open(self.file_path("UltPos"), "wb") as f:
            f.write(POSITION)
        self.proc = subprocess.Popen(
            [ARGS.link, "-C", self.drive, "--lx200=0", "--stellarium=off", "--http=0", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out, self.err = b"", b""
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self.read, args=(self.proc.stdout, "out"), daemon=True),
                        threading.Thread(target=self.read, args=(self.proc.stderr, "err"), daemon=True)]
        for r in self.readers:
            r.start()
        first = wait_until(lambda: b"\n" in self.err and self.err.split(b"\n")[0])
        if not first:
            raise RuntimeError("the link said nothing: %r" % self.err)
        line = first.decode()
        m = re.search(r"page on (http://127\.0\.0\.1:(\d+))/\?key=([0-9a-f]{32})", line)
        self.origin, self.port, self.key = m.group(1), int(m.group(2)), m.group(3)
        self.url = self.origin + "/?key=" + self.key
        self.lx200 = int(re.search(r"LX200 on 127\.0\.0\.1:(\d+)", line).group(1))

    def read(self, stream, which):
        for chunk in iter(lambda: stream.read1(65536), b""):
            with self.lock:
                setattr(self, which, getattr(self, which) + chunk)

    def file_path(self, name):
        return os.path.join(self.drive, "celest", name)

    def position_file(self):
        with open(self.file_path("UltPos"), "rb") as f:
            return f.read()

    def stop(self):
        self.proc.terminate()
        status = self.proc.wait(timeout=LIMIT)
        for r in self.readers:
            r.join(timeout=LIMIT)
        self.proc.stdout.close()
        self.proc.stderr.close()
        shutil.rmtree(self.drive, ignore_errors=True)
        return status


def browser(width, height, mobile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    options.add_argument("--headless=new")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # root: chromium's sandbox refuses to start
    options.add_argument("--disable-gpu")
    options.add_argument("--no-first-run")
    options.add_argument("--disable-background-networking")
    options.add_argument("--disable-component-update")
    options.add_argument("--disable-sync")
    options.add_argument("--disable-default-apps")
    options.add_argument("--window-size=%d,%d" % (width, height))
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
    if mobile:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
    return driver


def marked(driver, name):
    return driver.execute_script(
        "return performance.getEntriesByName(arguments[0]).length", name) > 0


def shown(driver, element_id):
    return driver.execute_script(
        "const e = document.getElementById(arguments[0]);"
        "return !!e && !e.hidden && e.getClientRects().length > 0;", element_id)


def text_of(driver, element_id):
    return driver.execute_script(
        "const e = document.getElementById(arguments[0]); return e ? e.textContent : null;",
        element_id)


def place_on_sheet(driver):
    """The sheet's place as its parts: RA h m s tenths, DEC sign d m s."""
    text = text_of(driver, "sheet-place")
    m = re.search(r"RA (\d\d)h (\d\d)m (\d\d)\.(\d)s\s+DEC ([+-])(\d\d)° (\d\d)' (\d\d)\"", text)
    if not m:
        raise AssertionError("no place on the sheet: %r" % text)
    g = m.groups()
    return [g[0], g[1], g[2], g[3], "S" if g[4] == "-" else "N", g[5], g[6], g[7]]


def program_report(position, place):
    """What the program itself reports, and stores, for a move from `position` to `place`."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(position)
        f.flush()
        out = subprocess.run([ARGS.program_report, f.name, *place], check=True,
                             capture_output=True, timeout=LIMIT * 2).stdout.decode()
    rows, stored = out.split("--\n", 1)
    return rows, stored.encode()


def hours_of(place):
    ra = int(place[0]) + int(place[1]) / 60 + (int(place[2]) + int(place[3]) / 10) / 3600
    dec = int(place[5]) + int(place[6]) / 60 + int(place[7]) / 3600
    return ra, -dec if place[4] == "S" else dec


def png_pixels(png):
    """(width, height, rows of RGB(A) bytes) of a PNG of 8-bit channels, not interlaced."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data, width = 8, b"", 0
    while at < len(png):
        n, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0 and colour in (2, 6)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            data += body
        at += 12 + n
    raw = zlib.decompress(data)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


class PageAtThePhone(unittest.TestCase):
    """A phone's 360x640 window: the whole of what the operator does."""

    @classmethod
    def setUpClass(cls):
        cls.link = Link()
        cls.driver = browser(360, 640, True)
        cls.driver.get(cls.link.url)
        if not wait_until(lambda: marked(cls.driver, "sky-drawn")):
            raise AssertionError("the sky was never drawn: " + cls.link.err.decode())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        err = cls.link.err.decode(errors="replace")
        status = cls.link.stop()
        if status != 0:  # SIGTERM ends the link with 0, a page or not
            raise AssertionError("the link ended with %d: %s" % (status, err))

    def setUp(self):
        with open(self.link.file_path("UltPos"), "wb") as f:
            f.write(POSITION)

    def search(self, text):
        d = self.driver
        d.execute_script("document.getElementById('close').click()")
        box = d.find_element(By.ID, "search")
        box.clear()
        box.send_keys(text + "\n")
        self.assertTrue(wait_until(lambda: shown(d, "sheet") and (text_of(d, "report") or shown(d, "refusal"))),
                        "no sheet for " + text)

    def point(self):
        d = self.driver
        d.execute_script("performance.clearMarks('report-shown')")
        d.find_element(By.ID, "point").click()

    def test_the_chart_and_its_hooks(self):
        d = self.driver
        names = d.execute_script(
            "return Array.from(document.querySelectorAll('svg#sky [data-name]'), e => e.getAttribute('data-name'))")
        self.assertGreater(len(names), 50)
        self.assertIn("Betelgeuse", names)  # near M42, on the meridian
        self.assertEqual(d.execute_script("return document.querySelectorAll('svg#sky style').length"), 0)
        reticle = d.find_element(By.ID, "telescope")
        self.assertTrue(wait_until(lambda: abs(float(reticle.get_attribute("data-ra")) - 5.5) < 1e-6))
        self.assertAlmostEqual(float(reticle.get_attribute("data-dec")), 45 + 10 / 60 + 20 / 3600, places=6)
        self.assertIsNotNone(d.find_element(By.ID, "search"))
        # The key has left the address bar for the cookie.
        self.assertEqual(d.current_url, self.link.origin + "/")

    def test_usable_at_360_by_640(self):
        d = self.driver
        self.search("Betelgeuse")
        layout = d.execute_script("""
            const small = [];
            for (const e of document.querySelectorAll('button, input')) {
              const r = e.getBoundingClientRect();
              if (e.getClientRects().length && (r.width < 44 || r.height < 44)) small.push(e.id || e.textContent);
            }
            return {small, width: document.documentElement.scrollWidth, inner: innerWidth,
                    font: parseFloat(getComputedStyle(document.body).fontSize),
                    point: document.getElementById('point').getBoundingClientRect().bottom <= innerHeight};""")
        self.assertEqual(layout["small"], [])
        self.assertLessEqual(layout["width"], layout["inner"])  # nothing to scroll sideways
        self.assertGreaterEqual(layout["font"], 16)
        self.assertTrue(layout["point"])  # Point within reach without scrolling

    def test_the_sheet_is_the_programs_report_and_point_does_it(self):
        d = self.driver
        self.search("M42")
        self.assertTrue(text_of(d, "sheet-name").startswith("M42"))
        place = place_on_sheet(d)
        rows, _ = program_report(POSITION, place)
        self.assertEqual(text_of(d, "report"), rows)
        before = len(self.link.out)
        self.point()
        self.assertTrue(wait_until(lambda: marked(d, "report-shown")), text_of(d, "refusal"))
        # The place was taken again at the press: the program's report for that place.
        place = place_on_sheet(d)
        rows, stored = program_report(POSITION, place)
        self.assertEqual(text_of(d, "report"), rows)
        self.assertTrue(wait_until(lambda: self.link.out[before:].endswith(b" Passi in DEC\n")))
        printed = self.link.out[before:].decode().split("\n", 1)
        self.assertTrue(printed[0].startswith("page 127.0.0.1:"), printed[0])
        self.assertEqual(printed[1], rows)
        self.assertEqual(self.link.position_file(), stored)
        ra, dec = hours_of(place)
        reticle = d.find_element(By.ID, "telescope")
        self.assertTrue(wait_until(lambda: abs(float(reticle.get_attribute("data-ra")) - ra) < 1e-6))
        self.assertAlmostEqual(float(reticle.get_attribute("data-dec")), dec, places=6)
        self.assertNotIn("off", reticle.get_attribute("class"))  # on the chart: M42 is up

    def test_an_lx200_goto_moves_the_reticle(self):
        d = self.driver
        with socket.create_connection(("127.0.0.1", self.link.lx200), timeout=LIMIT) as s:
            s.sendall(b":Sr05:40:00#:Sd+10*30:00#:MS#")
            got = b""
            while not got.endswith(b"0"):
                got += s.recv(16)
        reticle = d.find_element(By.ID, "telescope")
        self.assertTrue(wait_until(lambda: abs(float(reticle.get_attribute("data-ra")) - (5 + 40 / 60)) < 1e-6, 5 * SCALE))
        self.assertAlmostEqual(float(reticle.get_attribute("data-dec")), 10.5, places=6)

    def test_a_store_by_another_process_moves_the_reticle(self):
        d = self.driver
        reticle = d.find_element(By.ID, "telescope")
        # What a run of the program stores for a move to 6h, -10°, put in place as the
        # program's store does: a new file renamed over the old.
        _, stored = program_report(POSITION, ["06", "00", "00", "0", "S", "10", "00", "00"])
        new = self.link.file_path("UltPos.new")
        with open(new, "wb") as f:
            f.write(stored)
        os.rename(new, self.link.file_path("UltPos"))
        self.assertTrue(wait_until(lambda: abs(float(reticle.get_attribute("data-ra")) - 6) < 1e-6, 5 * SCALE))
        self.assertAlmostEqual(float(reticle.get_attribute("data-dec")), -10, places=6)

    def test_below_the_horizon_is_refused_and_nothing_stored(self):
        d = self.driver
        self.search("Spica")
        self.point()
        self.assertTrue(wait_until(lambda: shown(d, "refusal") and "below the horizon" in text_of(d, "refusal")),
                        text_of(d, "refusal"))
        self.assertEqual(self.link.position_file(), POSITION)

    def test_the_program_running_is_a_refusal(self):
        d = self.driver
        self.search("Betelgeuse")
        # A run of the program holds the run lock shared from its start to its end.
        fd = os.open(self.link.file_path(".puntamov-run"), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_SH)
            self.point()
            self.assertTrue(wait_until(lambda: shown(d, "refusal") and "running" in text_of(d, "refusal")),
                            text_of(d, "refusal"))
        finally:
            os.close(fd)
        self.assertEqual(self.link.position_file(), POSITION)

    def test_zz_no_request_but_to_the_link_and_night_is_red(self):
        d = self.driver
        self.search("M42")
        shot = d.get_screenshot_as_png()
        if ARGS.screenshot:
            with open(ARGS.screenshot, "wb") as f:
                f.write(shot)
        width, height, channels, rows = png_pixels(shot)
        self.assertEqual((width, height), (360, 640))
        bright = 0
        lit = 0
        for row in rows:
            for x in range(0, len(row), channels):
                r, g, b = row[x], row[x + 1], row[x + 2]
                bright += g > 64 or b > 64
                lit += r > 64
        self.assertEqual(bright, 0)
        self.assertGreater(lit, 500)  # and not simply black: the page is drawn
        urls = []
        for entry in d.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        self.assertTrue(any(u.startswith(self.link.origin + "/api/") for u in urls), urls)
        foreign = [u for u in urls if not u.startswith(self.link.origin + "/")]
        self.assertEqual(foreign, [])


class PageOnADesktop(unittest.TestCase):
    """A desktop window of 1280x800, and a plan."""

    PLAN = "# tonight\nBetelgeuse\nM42\nSpica   # not up\nalpha Ori  # twice\nLuna\n"

    @classmethod
    def setUpClass(cls):
        cls.plan = tempfile.NamedTemporaryFile("w", suffix=".txt")
        cls.plan.write(cls.PLAN)
        cls.plan.flush()
        cls.link = Link(["--plan=" + cls.plan.name])
        cls.driver = browser(1280, 800, False)
        cls.driver.get(cls.link.url)
        if not wait_until(lambda: marked(cls.driver, "sky-drawn")):
            raise AssertionError("the sky was never drawn: " + cls.link.err.decode())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        err = cls.link.err.decode(errors="replace")
        status = cls.link.stop()
        cls.plan.close()
        if status != 0:
            raise AssertionError("the link ended with %d: %s" % (status, err))

    def test_the_plan_in_its_order_then_what_is_up(self):
        d = self.driver
        entries = d.execute_script("""
            return Array.from(document.querySelectorAll('#plan [data-name]'),
                              e => [e.getAttribute('data-name'), e.textContent]);""")
        # The plan's order, each object once (alpha Ori is Betelgeuse again), each under
        # the name the plan gives it.
        written = ["Betelgeuse", "M42", "Spica", "Luna"]
        self.assertEqual([text[:len(w)] for (_, text), w in zip(entries, written)], written)
        self.assertEqual(len(entries), len(written), entries)
        self.assertTrue(all(name for name, _ in entries))
        self.assertIn("up", entries[1][1])  # M42 stands on the meridian
        self.assertIn("below", entries[2][1])  # Spica twelve hours away from it
        # Each entry opens the sheet of the object it names.
        d.find_elements(By.CSS_SELECTOR, "#plan li button")[1].click()
        self.assertTrue(wait_until(lambda: text_of(d, "sheet-name").startswith("M42")))
        self.assertTrue(wait_until(lambda: text_of(d, "report")))
        up = d.execute_script("return document.querySelectorAll('#up [data-name]').length")
        self.assertGreater(up, 50)

    def test_usable_at_1280_by_800(self):
        d = self.driver
        layout = d.execute_script("""
            const r = document.getElementById('sky').getBoundingClientRect();
            return {width: document.documentElement.scrollWidth, inner: innerWidth, chart: r.width};""")
        self.assertLessEqual(layout["width"], layout["inner"])
        self.assertGreater(layout["chart"], 600)


class PageWithoutASite(unittest.TestCase):
    def test_it_says_how_to_keep_one(self):
        link = Link(site=False)
        driver = browser(360, 640, True)
        try:
            driver.get(link.url)
            self.assertTrue(wait_until(lambda: "--site=" in (text_of(driver, "sky-note") or "")))
        finally:
            driver.quit()
            self.assertEqual(link.stop(), 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--program-report", required=True)
    parser.add_argument("--screenshot")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
