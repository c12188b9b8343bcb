#!/usr/bin/python3
"""The exported web page of the demo directory in a real browser: Debian's headless Chromium,
driven through chromium-driver with python3-selenium. Finds every board in the rendered page,
types in the filter and sees only the matching rows, sorts columns by their headings, and on a
phone-sized window sorts through the menu. With --screenshot PATH it also saves a picture of
the page (the one in the README).

Usage: html_export_test.py TOOL DEMO_DIR [--screenshot PATH]
Exit 0 when every check holds, 1 when one fails, 77 (skipped) without Chromium or Selenium."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def expect(condition, message):
    if not condition:
        fail(message)


def main():
    args = sys.argv[1:]
    screenshot = None
    if "--screenshot" in args:
        at = args.index("--screenshot")
        screenshot = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    tool, demo = args
    for program in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.path.exists(program):
            print("skipped: %s is not installed" % program)
            return SKIP
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support.ui import Select
    except ImportError:
        print("skipped: python3-selenium is not installed")
        return SKIP

    work = tempfile.mkdtemp(prefix="tavrin-html-")
    try:
        page = os.path.join(work, "boards.html")
        subprocess.run([tool, "-C", demo, "export", "--format", "html", "-o", page], check=True)
        boards = json.loads(subprocess.run([tool, "-C", demo, "export", "--format", "json"],
                                           check=True, capture_output=True).stdout)

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + os.path.join(work, "profile"),
                     "--window-size=1280,900"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            check_page(driver, "file://" + page, boards, By, Keys, Select, screenshot)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok: %d boards found, filtered and sorted" % len(boards))
    return 0


def check_page(driver, url, boards, By, Keys, Select, screenshot):
    driver.get(url)
    rows = driver.find_elements(By.CSS_SELECTOR, "#boards tbody tr")
    expect(len(rows) == len(boards), "%d rows for %d boards" % (len(rows), len(boards)))

    def visible_column(column):
        return [row.find_elements(By.TAG_NAME, "td")[column].text
                for row in driver.find_elements(By.CSS_SELECTOR, "#boards tbody tr")
                if row.is_displayed()]

    shown = visible_column(1)
    for board in boards:
        expect(board["name"] in shown, "board %r is not on the page" % board["name"])
    expect(visible_column(4)[0] == "(512)555-0101", "the phone is not shown as the listing does")
    if screenshot:
        driver.save_screenshot(screenshot)

    # Typing in the filter leaves only the boards whose text holds every word typed.
    search = driver.find_element(By.ID, "filter")
    for typed in ("austin", "tx pcb"):
        search.send_keys(Keys.CONTROL, "a")
        search.send_keys(Keys.DELETE)
        search.send_keys(typed)
        words = typed.split()

        def matches(board):
            text = " ".join(str(v) for k, v in board.items() if k != "description")
            text += " " + " ".join(board["description"] or [])
            text += " (%s)%s-%s" % (board["phone"][:3], board["phone"][3:6], board["phone"][6:])
            return all(w in text.lower() for w in words)

        wanted = sorted(b["name"] for b in boards if matches(b))
        expect(wanted, "the filter %r matches no demo board" % typed)
        expect(sorted(visible_column(1)) == wanted,
               "filter %r shows %r, not %r" % (typed, sorted(visible_column(1)), wanted))
        count = driver.find_element(By.ID, "count").text
        expect(count == "%d of %d boards" % (len(wanted), len(boards)),
               "the count says %r" % count)
    search.send_keys(Keys.CONTROL, "a")
    search.send_keys(Keys.DELETE)
    expect(len(visible_column(1)) == len(boards), "clearing the filter does not show every board")

    # Sorting: a heading sorts by its column, a second click the other way round.
    heads = {th.text.rstrip(" \u25b2\u25bc"): th
             for th in driver.find_elements(By.CSS_SELECTOR, "#boards thead th")}
    names = [b["name"] for b in boards]
    heads["BBS Name"].click()
    expect(visible_column(1) == sorted(names, key=str.casefold), "BBS Name does not sort")
    expect(heads["BBS Name"].get_attribute("aria-sort") == "ascending", "no ascending mark")
    heads["BBS Name"].click()
    expect(visible_column(1) == sorted(names, key=str.casefold, reverse=True),
           "a second click does not reverse")
    heads["Ref"].click()
    heads["Ref"].click()
    refs = [int(r) for r in visible_column(0)]
    expect(refs == sorted(refs, reverse=True), "Ref does not sort by number: %r" % refs)
    heads["Date Entered"].click()
    dates = visible_column(8)
    keyed = [d[6:8] + d[0:2] + d[3:5] for d in dates]  # the demo's years are all 19xx
    expect(keyed == sorted(keyed), "Date Entered does not sort by date: %r" % dates)

    # On a phone each board is a card, and the menu sorts.
    driver.set_window_size(390, 844)
    expect(not driver.find_element(By.CSS_SELECTOR, "#boards thead").is_displayed(),
           "the table heading still shows on a phone")
    menu = driver.find_element(By.ID, "sort")
    expect(menu.is_displayed(), "no sort menu on a phone")
    Select(menu).select_by_visible_text("City")
    cities = [c.split(": ", 1)[-1] for c in visible_column(2)]
    expect(cities == sorted(cities, key=str.casefold), "the menu does not sort: %r" % cities)
    width = driver.execute_script("return document.documentElement.scrollWidth")
    expect(width <= 390, "the page is %d pixels wide on a 390-pixel phone" % width)


if __name__ == "__main__":
    sys.exit(main())
