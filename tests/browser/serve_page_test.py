#!/usr/bin/env python3
"""`montarix serve` in a real headless Chromium: the page shows the frame,
follows the slider, drags a watermark and saves it into the job file, and
follows the job file when it is edited on disk.

    serve_page_test.py MONTARIX [--screenshot PNG]

Exits 77 (skipped, with the reason on standard output) when Chromium, its
driver or Selenium is not installed.
"""
import argparse
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")


def find(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def click(browser, selector):
    """Clicks the element; False when the page redrew it meanwhile."""
    try:
        browser.find_element(By.CSS_SELECTOR, selector).click()
        return True
    except StaleElementReferenceException:
        return False


def ffmpeg(*args):
    """ffmpeg, quiet, writing its last argument: filters and encoders on one
    thread, so that the file is the same bytes on every machine."""
    args = [str(a) for a in args]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_threads", "1", *args[:-1], "-threads", "1",
                    args[-1]], check=True)


def png_pixel(path, x, y):
    """RGB of one pixel of a PNG, decoded by ffmpeg."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf", f"crop=1:1:{x}:{y}",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    return tuple(raw[:3])


def lround(value):
    """Rounded half away from zero, as the tool rounds (Python's round() goes to even)."""
    return int(math.floor(value + 0.5)) if value >= 0 else -int(math.floor(-value + 0.5))


def is_red(rgb):
    r, g, b = rgb
    return r > 200 and g < 80 and b < 80


def set_time(browser, ms):
    """Moves the slider as a user does: its value, then its input event."""
    browser.execute_script("const s = document.getElementById('time'); s.value = arguments[0];"
                           "s.dispatchEvent(new Event('input'));", ms)


def drag(browser, selector, dx, dy):
    """Drags the element by dx, dy; False when the page redrew it before the press."""
    try:
        ActionChains(browser).click_and_hold(browser.find_element(By.CSS_SELECTOR, selector)).perform()
    except StaleElementReferenceException:
        return False
    ActionChains(browser).move_by_offset(dx, dy).release().perform()
    return True


def box_left(browser, index):
    """A layer's outline's left edge in CSS pixels, read in one step (the page redraws outlines often)."""
    return browser.execute_script(
        "const e = document.querySelector('.box[data-index=\"' + arguments[0] + '\"]');"
        "return e ? parseFloat(e.style.left) : null;", index)


def anamorphic_page(browser, wait, montarix, work, square):
    """An anamorphic background (360x288 stored, pixels 64:45, 512x288 shown):
    the frame is shown at display size, a keyed layer's outline follows the
    slider and refuses a drag, and a drag of the still logo saves the x that
    makes the preview draw it where it was dropped. square: the job's x
    counts displayed pixels, else stored ones ("squarePixels": false)."""
    bg = os.path.join(work, "wide.mkv")
    if not os.path.exists(bg):
        ffmpeg("-f", "lavfi", "-i", "color=c=gray:s=360x288:r=25,setsar=64/45", "-t", "2", "-c:v", "ffv1", bg)
    job_path = os.path.join(work, "wide.json")
    job_text = ('{\n  ' + ('' if square else '"squarePixels": false, ') + '"background": {"video": "wide.mkv"},\n'
                '  "watermarks": [\n    {"url": "logo.png", "x": 64, "y": 40},\n'
                '    {"url": "logo.png", "y": 200, "keyframes": [{"time": 0, "x": 160}, {"time": 1000, "x": 300}]}\n'
                '  ]\n}\n')
    with open(job_path, "w") as f:
        f.write(job_text)
    wide = 64 / 45 if square else 1  # job units across per stored pixel
    server = subprocess.Popen([montarix, "serve", job_path, "--port", "0"], stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True)
    try:
        browser.get(server.stdout.readline().strip())
        frame = browser.find_element(By.ID, "frame")
        wait.until(lambda b: frame.get_attribute("data-seq"))
        assert frame.size["width"] == 512 and frame.size["height"] == 288, f"shown at display size: {frame.size}"
        sx = 512 / 360

        # The keyed layer's outline is where its keys put it at each time.
        # (Its keys' x are taken to stored pixels, then met in between.)
        first, last = lround(160 / wide), lround(300 / wide)
        for ms, stored in ((0, first), (1000, last), (520, lround(first + (last - first) * 0.52))):
            set_time(browser, ms)
            wait.until(lambda b: b.find_element(By.ID, "stage").get_attribute("data-boxes-time") == str(ms))
            wait.until(lambda b: frame.get_attribute("data-time") == str(ms))
            left = box_left(browser, 1)
            assert abs(left - stored * sx) < 1, f"at {ms} ms the keyed box is at {left}px, not at stored x {stored}"
        wait.until(lambda b: drag(b, '.box[data-index="1"]', 40, 0))
        wait.until(lambda b: "this layer moves" in b.find_element(By.ID, "status").text)
        assert not browser.find_element(By.ID, "save").is_enabled(), "a keyed layer's drag leaves nothing to save"
        assert abs(box_left(browser, 1) - left) < 1

        # Drag the still logo by 50 screen pixels and save.
        wait.until(lambda b: drag(b, '.box[data-index="0"]', 50, 20))
        save = browser.find_element(By.ID, "save")
        wait.until(lambda b: save.is_enabled())
        dropped = box_left(browser, 0) / sx
        save.click()
        wait.until(lambda b: b.find_element(By.ID, "status").text == "saved")
        with open(job_path) as f:
            saved = json.load(f)["watermarks"][0]
        assert saved["y"] == 60, saved
        assert saved["x"] == 64 + lround(50 / sx * wide), f"50 screen pixels are {50 / sx * wide:.1f} job units: {saved}"
        preview = os.path.join(work, "wide.png")
        subprocess.run([montarix, "preview", job_path, "--time", "0", "-o", preview], check=True)
        drawn = lround(saved["x"] / wide)
        assert abs(drawn - dropped) <= 1, f"dropped at stored x {dropped:.1f}, drawn from {drawn}"
        assert is_red(png_pixel(preview, drawn + 2, 62)), "the preview draws the logo there"
        assert not is_red(png_pixel(preview, drawn - 3, 62)), "and not left of it"
    finally:
        server.send_signal(signal.SIGINT)
        server.wait(timeout=10)


def big_frame_page(browser, wait, montarix, work):
    """A 1920x1080 frame in the 800x600 window: shown whole, scaled down
    with its aspect, and a drag of so many screen pixels saves that many
    frame pixels over the scale."""
    job_path = os.path.join(work, "big.json")
    with open(job_path, "w") as f:
        f.write('{\n  "background": {"canvas": {"width": 1920, "height": 1080, "color": "#404040"}},\n'
                '  "output": {"fps": 25, "duration": 2000},\n'
                '  "watermarks": [\n    {"url": "logo.png", "x": 400, "y": 300}\n  ]\n}\n')
    server = subprocess.Popen([montarix, "serve", job_path, "--port", "0"], stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True)
    try:
        browser.get(server.stdout.readline().strip())
        frame = browser.find_element(By.ID, "frame")
        wait.until(lambda b: frame.get_attribute("data-seq"))
        shown = browser.execute_script("const r = document.getElementById('frame').getBoundingClientRect();"
                                       "return [r.left, r.top, r.width, r.height, innerWidth, innerHeight];")
        left, top, width, height, inner_w, inner_h = shown
        assert left + width <= inner_w and top + height <= inner_h, f"the frame fits the window: {shown}"
        assert width < 1920 and abs(width / height - 16 / 9) < 0.01, f"scaled with its aspect: {shown}"
        k = width / 1920
        assert abs(box_left(browser, 0) - 400 * k) < 1, "the outline is scaled with the frame"
        wait.until(lambda b: drag(b, '.box[data-index="0"]', 40, 20))
        save = browser.find_element(By.ID, "save")
        wait.until(lambda b: save.is_enabled())
        save.click()
        wait.until(lambda b: b.find_element(By.ID, "status").text == "saved")
        with open(job_path) as f:
            saved = json.load(f)["watermarks"][0]
        assert abs(saved["x"] - (400 + 40 / k)) <= 1 and abs(saved["y"] - (300 + 20 / k)) <= 1, \
            f"40, 20 screen pixels are {40 / k:.1f}, {20 / k:.1f} frame pixels: {saved}"
    finally:
        server.send_signal(signal.SIGINT)
        server.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("montarix")
    parser.add_argument("--screenshot", help="where to keep a picture of the page")
    args = parser.parse_args()

    chromium = find("chromium", "chromium-browser", "google-chrome")
    driver_path = find("chromedriver")
    if not chromium or not driver_path:
        skip("Chromium or its driver is not installed (Debian: chromium, chromium-driver)")

    work = tempfile.mkdtemp(prefix="montarix-page-")
    server = None
    browser = None
    try:
        ffmpeg("-f", "lavfi", "-i", "testsrc2=s=480x270:r=25", "-t", "4", "-c:v", "ffv1", os.path.join(work, "bg.mkv"))
        ffmpeg("-f", "lavfi", "-i", "color=c=0xff2020:s=60x40,format=rgba", "-frames:v", "1",
               os.path.join(work, "logo.png"))
        job_path = os.path.join(work, "job.json")
        job_text = ('{\n  "background": {"video": "bg.mkv"},\n  "watermarks": [\n'
                    '    {"url": "logo.png", "x": 40, "y": 30},\n'
                    '    {"url": "text:caption?size=20", "html": "<b>DRAFT</b>", "x": 300, "y": 220, "start": 1000}\n'
                    '  ]\n}\n')
        with open(job_path, "w") as f:
            f.write(job_text)

        server = subprocess.Popen([args.montarix, "serve", job_path, "--port", "0"], stdout=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL, text=True)
        url = server.stdout.readline().strip()
        assert url.startswith("http://127.0.0.1:") and "?token=" in url, "first line: " + url

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=800,600",
                     "--disable-background-networking", "--disable-extensions", "--no-first-run",
                     "--disable-sync", "--disable-default-apps", "--force-device-scale-factor=1"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            # Chromium's sandbox cannot run as root (CI containers).
            options.add_argument("--no-sandbox")
        browser = webdriver.Chrome(service=Service(driver_path), options=options)
        wait = WebDriverWait(browser, 60)  # generous: CI machines can be busy
        browser.get(url)

        frame = browser.find_element(By.ID, "frame")
        wait.until(lambda b: frame.get_attribute("data-seq"))
        assert browser.find_element(By.ID, "error").text == "", browser.find_element(By.ID, "error").text
        first = frame.screenshot_as_png
        boxes = browser.find_elements(By.CSS_SELECTOR, ".box")
        assert len(boxes) == 1, "only the logo is visible at 0 ms"

        # The slider: its keys move time; the frame and the outlines follow.
        slider = browser.find_element(By.ID, "time")
        slider.send_keys(Keys.END)
        wait.until(lambda b: frame.get_attribute("data-time") not in (None, "0"))
        wait.until(lambda b: frame.screenshot_as_png != first)
        wait.until(lambda b: len(b.find_elements(By.CSS_SELECTOR, ".box")) == 2)
        slider.send_keys(Keys.HOME)
        wait.until(lambda b: frame.get_attribute("data-time") == "0")

        # Drag the logo by 50 pixels to the right and 20 down, then save.
        logo = browser.find_element(By.CSS_SELECTOR, '.box[data-index="0"]')
        ActionChains(browser).click_and_hold(logo).move_by_offset(50, 20).release().perform()
        wait.until(lambda b: "x 90, y 50" in b.find_element(By.ID, "position").text)
        save = browser.find_element(By.ID, "save")
        wait.until(lambda b: save.is_enabled())
        save.click()
        wait.until(lambda b: b.find_element(By.ID, "status").text == "saved")
        with open(job_path) as f:
            saved = f.read()
        assert saved == job_text.replace('"x": 40, "y": 30', '"x": 90, "y": 50'), saved
        preview = os.path.join(work, "preview.png")
        subprocess.run([args.montarix, "preview", job_path, "--time", "0", "-o", preview], check=True)
        r, g, b = png_pixel(preview, 90 + 30, 50 + 20)
        assert r > 200 and g < 80 and b < 80, f"the logo is drawn where it was dropped: {(r, g, b)}"
        r, g, b = png_pixel(preview, 40 + 5, 30 + 5)
        assert not (r > 200 and g < 80 and b < 80), "and no longer where it was"

        if args.screenshot:
            slider.send_keys(Keys.END)
            end = slider.get_attribute("max")
            wait.until(lambda b: frame.get_attribute("data-time") == end)
            wait.until(lambda b: len(b.find_elements(By.CSS_SELECTOR, ".box")) == 2)
            wait.until(lambda b: click(b, '.box[data-index="1"]'))
            time.sleep(0.5)
            browser.save_screenshot(args.screenshot)

        # Edited on disk, as from an editor: the page follows within a second
        # or two, and an error shows the tool's message.
        version = browser.find_element(By.TAG_NAME, "body").get_attribute("data-version")
        with open(job_path, "w") as f:
            f.write(saved.replace('"y": 50', '"y": "top"'))
        wait.until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-version") != version)
        wait.until(lambda b: "watermarks[0].y" in b.find_element(By.ID, "error").text)
        assert frame.get_attribute("src").startswith("blob:"), "the last good frame stays"
        with open(job_path, "w") as f:
            f.write(saved.replace('"y": 50', '"y": 100'))
        wait.until(lambda b: b.find_element(By.ID, "error").text == "")
        slider.send_keys(Keys.HOME)
        wait.until(lambda b: b.find_element(By.CSS_SELECTOR, '.box[data-index="0"]').value_of_css_property("top")
                   == "100px")

        for square in (True, False):
            anamorphic_page(browser, wait, args.montarix, work, square)
        big_frame_page(browser, wait, args.montarix, work)
        print("page test passed: frame, slider, drag and save, file followed, moving and anamorphic layers, "
              "a big frame scaled to the window")
        return 0
    finally:
        if browser:
            browser.quit()
        if server:
            server.send_signal(signal.SIGINT)
            try:
                status = server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                status = "killed"
            if status not in (0, "killed") and sys.exc_info()[0] is None:
                raise AssertionError(f"montarix serve exited with {status} on Ctrl-C")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
