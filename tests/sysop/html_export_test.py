#!/usr/bin/python3
"""The exported web page of the demo directory in a real browser: Debian's headless Chromium,
driven through chromium-driver with python3-selenium. Finds every board in the rendered page
with its title, date, phone links, description lines and menu names, types in the filter and
sees only the matching rows (with and without descriptions), filters by state and software,
sorts columns by their headings, on a phone-sized window sorts through the menu, and runs
axe-core's accessibility rules on the page at both sizes. With --screenshot PATH it also saves
a picture of the page (the one in the README).

Usage: html_export_test.py TOOL DEMO_DIR AXE_JS [--screenshot PATH]
Exit 0 when every check holds, 1 when one fails (axe-core missing too: tools/install-deps.sh
installs it), 77 (skipped) without Chromium or Selenium."""

import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# When the page says it was made, fixed through SOURCE_DATE_EPOCH.
MADE = datetime.datetime(2026, 12, 30, 15, 4, tzinfo=datetime.timezone.utc)

# The names the door's software menu shows for the stored codes.
SOFTWARE = {"GAP": "GAP BBS", "WCAT": "WildCat!", "PCB": "PCBoard", "RBBS": "RBBS",
            "QBBS": "QBBS", "WWIV": "WWIV", "OTHER": "Other"}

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
    tool, demo, axe = args
    if not os.path.exists(axe):
        fail("axe-core is not installed at %s: run tools/install-deps.sh" % axe)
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
        titled = os.path.join(work, "titled.html")
        made = dict(os.environ, SOURCE_DATE_EPOCH=str(int(MADE.timestamp())))
        subprocess.run([tool, "-C", demo, "export", "--format", "html", "-o", page], check=True,
                       env=made)
        subprocess.run([tool, "-C", demo, "export", "--format", "html", "-o", titled,
                        "--title", "Boards <near> & far"], check=True, env=made)
        boards = json.loads(subprocess.run([tool, "-C", demo, "export", "--format", "json"],
                                           check=True, capture_output=True).stdout)
        with open(os.path.join(demo, "tavrin.cnf"), encoding="ascii") as config:
            board_name = config.read().splitlines()[1].strip()
        with open(axe, encoding="utf-8") as script:
            axe_source = script.read()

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
        driver.set_script_timeout(120)
        try:
            driver.get("file://" + titled)
            expect(driver.title == "Boards <near> & far", "--title gives %r" % driver.title)
            expect(driver.find_element(By.TAG_NAME, "h1").text == driver.title,
                   "the heading is not the --title")
            check_page(driver, "file://" + page, boards, board_name, axe_source, By, Keys,
                       Select, screenshot)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok: %d boards found, filtered, sorted and checked by axe-core" % len(boards))
    return 0


def words_of(text):
    """Runs of letters and digits in lower case, as the page splits a text into words."""
    return re.findall(r"[^\W_]+", text.lower())


def filter_matches(board, typed, descriptions):
    """The filter's rule, worked out independently of the page: every word typed starts a word
    of the name, city or state (or of the description when ticked), or, when it is a number,
    stands somewhere in the phone."""
    words = words_of(" ".join((board["name"], board["city"], board["state"])))
    described = words_of(" ".join(board["description"] or []))

    def starts(pool, word):
        return any(w.startswith(word) for w in pool)

    return all(starts(words, w) or (descriptions and starts(described, w)) or
               (w.isdigit() and w in board["phone"]) for w in words_of(typed))


def check_axe(driver, axe_source, where):
    """axe-core's rules on the page as it stands: no serious or critical finding."""
    driver.execute_script(axe_source)
    result = driver.execute_async_script(
        "var done = arguments[arguments.length - 1];"
        "axe.run(document).then(function (r) { done({violations: r.violations,"
        " passes: r.passes.length}); }, function (e) { done({error: String(e)}); });")
    expect("error" not in result, "axe-core failed %s: %s" % (where, result.get("error")))
    expect(result["passes"] > 0, "axe-core checked nothing %s" % where)
    bad = ["%s (%s): %s" % (v["id"], v["impact"], v["nodes"][0]["html"][:120])
           for v in result["violations"] if v["impact"] in ("serious", "critical")]
    expect(not bad, "axe-core %s: %s" % (where, "; ".join(bad)))


def check_page(driver, url, boards, board_name, axe_source, By, Keys, Select, screenshot):
    driver.get(url)
    rows = driver.find_elements(By.CSS_SELECTOR, "#boards tbody tr")
    expect(len(rows) == len(boards), "%d rows for %d boards" % (len(rows), len(boards)))

    def visible_column(column):
        return [row.find_elements(By.TAG_NAME, "td")[column].text
                for row in driver.find_elements(By.CSS_SELECTOR, "#boards tbody tr")
                if row.is_displayed()]

    # Titled with the board's name from tavrin.cnf, and saying when it was made.
    expect(board_name and board_name in driver.title, "the title %r has no board name" %
           driver.title)
    expect(driver.find_element(By.TAG_NAME, "h1").text == driver.title,
           "the heading is not the title")
    made = driver.find_element(By.CSS_SELECTOR, ".made time")
    expect(made.get_attribute("datetime") == MADE.strftime("%Y-%m-%dT%H:%MZ"),
           "the page says it was made %r" % made.get_attribute("datetime"))
    expect(made.text == "30 December 2026 at 15:04 UTC", "made shows %r" % made.text)

    shown = visible_column(1)
    for board in boards:
        expect(board["name"] in shown, "board %r is not on the page" % board["name"])
    expect(visible_column(4)[0] == "(512)555-0101", "the phone is not shown as the listing does")
    # Each row as the board is stored: a phone link that dials it, the menus' names, and the
    # description's lines as lines.
    for row, board in zip(rows, boards):
        cells = row.find_elements(By.TAG_NAME, "td")
        link = cells[4].find_element(By.TAG_NAME, "a")
        expect(link.get_attribute("href") == "tel:+1" + board["phone"],
               "board %r dials %r" % (board["name"], link.get_attribute("href")))
        expect(cells[5].text == board["max_baud"], "speed %r shown as %r" %
               (board["max_baud"], cells[5].text))
        expect(cells[6].text == SOFTWARE[board["bbs_type"]], "software %r shown as %r" %
               (board["bbs_type"], cells[6].text))
        lines = [line for line in board["description"] or []]
        while lines and not lines[-1]:
            lines.pop()
        expect(cells[9].text.split("\n") == [line.strip() for line in lines],
               "the description of %r shows as %r" % (board["name"], cells[9].text))
    if screenshot:
        driver.save_screenshot(screenshot)
    check_axe(driver, axe_source, "on a wide window")

    # Typing in the filter leaves only the boards it matches; the box ticked adds descriptions.
    search = driver.find_element(By.ID, "filter")
    descriptions = driver.find_element(By.ID, "descriptions")

    def type_filter(text):
        search.send_keys(Keys.CONTROL, "a")
        search.send_keys(Keys.DELETE)
        search.send_keys(text)

    def expect_shown(wanted, what):
        expect(wanted, "%s matches no demo board" % what)
        expect(sorted(visible_column(1)) == sorted(wanted),
               "%s shows %r, not %r" % (what, sorted(visible_column(1)), sorted(wanted)))
        count = driver.find_element(By.ID, "count").text
        expect(count == "%d of %d boards" % (len(wanted), len(boards)),
               "the count says %r for %s" % (count, what))

    cases = [
        # typed, descriptions ticked
        ("austin", False),
        ("AUSTIN", True),
        ("light", False),       # the start of a word: The Lighthouse, not Starlight
        ("or", False),          # a state's letters do not match inside other words
        ("or", True),
        ("starlight", True),    # a description naming another board
        ("night owl", False),
        ("(512) 555-0130", False),
        ("512", False),
        ("st. louis", False),
    ]
    for typed, ticked in cases:
        if descriptions.is_selected() != ticked:
            descriptions.click()
        type_filter(typed)
        wanted = [b["name"] for b in boards if filter_matches(b, typed, ticked)]
        expect_shown(wanted, "the filter %r%s" % (typed, " with descriptions" if ticked else ""))
        if typed == "or" and not ticked:
            expect("The Lighthouse" not in visible_column(1), "'or' matches inside Portland")
    if descriptions.is_selected():
        descriptions.click()
    type_filter("")
    expect(len(visible_column(1)) == len(boards), "clearing the filter does not show every board")

    # The state and software menus, alone and with the filter.
    state = Select(driver.find_element(By.ID, "state"))
    software = Select(driver.find_element(By.ID, "software"))
    expect([o.text for o in state.options[1:]] == sorted({b["state"] for b in boards}),
           "the state menu offers %r" % [o.text for o in state.options])
    expect(set(o.text for o in software.options[1:]) ==
           {SOFTWARE[b["bbs_type"]] for b in boards},
           "the software menu offers %r" % [o.text for o in software.options])
    for st, sw, typed in (("TX", "", ""), ("", "PCBoard", ""), ("TX", "PCBoard", ""),
                          ("TX", "", "dallas"), ("CO", "RBBS", "")):
        state.select_by_value(st)
        software.select_by_value(sw)
        type_filter(typed)
        wanted = [b["name"] for b in boards
                  if (not st or b["state"] == st) and
                  (not sw or SOFTWARE[b["bbs_type"]] == sw) and filter_matches(b, typed, False)]
        if wanted:
            expect_shown(wanted, "state %r, software %r, typed %r" % (st, sw, typed))
        else:
            expect(visible_column(1) == [], "state %r, software %r shows %r" %
                   (st, sw, visible_column(1)))
            expect(driver.find_element(By.ID, "count").text == "0 of %d boards" % len(boards),
                   "the count for no match")
    state.select_by_value("")
    software.select_by_value("")
    type_filter("")
    expect(len(visible_column(1)) == len(boards), "clearing the menus does not show every board")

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
    check_axe(driver, axe_source, "on a phone")


if __name__ == "__main__":
    sys.exit(main())
