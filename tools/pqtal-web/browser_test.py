#!/usr/bin/env python3
"""The supervisor page in headless Chromium (Selenium), against a real
PQTalSvr and pqtal-web in a scratch installation: sign in, the live team
board changing after a writeCall sent with pqtal, an agent's day, a call
search, a recording played to its end, keyboard use and a phone-sized
window. Prints the page's load time; saves screenshots into --out.

Exit codes: 0 passed, 1 failed, 77 skipped (only when Chromium cannot
start and --allow-skip is given, as in the sanitizer builds).
"""

import argparse
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
BOARD_REFRESH_SECONDS = 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, seconds=60, interval=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class World:
    """A scratch installation with PQTalSvr and pqtal-web running."""

    def __init__(self, args, scratch):
        self.args = args
        self.dir = scratch
        self.processes = []
        port = free_port()
        subprocess.run(["/bin/bash", args.make_installation, "create", scratch, "--reg-tool",
                        args.reg_tool, "--debug-range", "5", "--port", str(port), "--audio",
                        "--schema-tool", args.schema_tool], check=True,
                       stdout=subprocess.DEVNULL, env=self.base_env())
        self.install = os.path.join(scratch, "install")
        self.audio = os.path.join(self.install, "audio")
        self.ior = os.path.join(self.install, "run", "PQTalSvr.ior")
        self.env = self.base_env()
        self.env.update({
            "PQTAL_REGISTRY_DIR": os.path.join(scratch, "registry"),
            "ODBCSYSINI": os.path.join(scratch, "odbc"),
            "ODBCINI": os.path.join(scratch, "odbc", "user-odbc.ini"),
            "PQTAL_EVENT_SINK": "file:" + os.path.join(scratch, "events.log"),
            "PQTAL_INSTALL_DIR": self.install,
            "PQTAL_STARTUP_RETRY_MS": "300",
        })

    @staticmethod
    def base_env():
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PQTAL_", "ODBC", "NOTIFY_SOCKET", "INVOCATION_ID"))}
        return env

    def start_server(self):
        out = open(os.path.join(self.dir, "server.out"), "wb")
        server = subprocess.Popen([self.args.server], stdin=subprocess.PIPE, stdout=out,
                                  stderr=subprocess.STDOUT, env=self.env)
        self.processes.append(server)
        try:
            wait_for("the server's object reference", lambda: os.path.exists(self.ior))
        except AssertionError:
            self.show("server.out")
            self.show("events.log")
            raise

    def show(self, name):
        path = os.path.join(self.dir, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                print(f"--- {name} (last lines) ---\n" + "".join(f.readlines()[-40:]))

    def pqtal(self, *words):
        result = subprocess.run([self.args.pqtal, "--ior", "@" + self.ior, *words],
                                capture_output=True, text=True, env=self.env)
        if result.returncode != 0:
            raise AssertionError(f"pqtal {' '.join(words)}: {result.stdout}{result.stderr}")
        return result.stdout

    def write_call(self, gid, user, extension, answered=1, talk=45):
        self.pqtal("writeCall", f"globalID={gid}", f"secsSinceCallDelivered={talk + 15}",
                   f"secsSinceCallEstablished={talk}", f"userID={user}", "userType=1",
                   f"userExtension={extension}", "userTeam=sales", "userWorkflowGrp=inbound",
                   f"callAnswered={answered}", "callDirection=0", "callingPartyName=Customer",
                   f"callingPartyNumber=0171{gid:04d}", "callWrapupData=order")

    def sql(self, statement):
        database = os.path.join(self.install, "data", "pqtal.db")
        # The server's writer may hold the database: wait for it as it would.
        subprocess.run(["sqlite3", "-cmd", ".timeout 30000", database, statement], check=True,
                       env=self.env)

    def start_web(self, users):
        out_path = os.path.join(self.dir, "web.out")
        out = open(out_path, "wb")
        web = subprocess.Popen([self.args.web, "serve", "--port", "0", "--static", self.args.static,
                                "--users", users, "--audio-dir", self.audio], stdout=out,
                               stderr=subprocess.STDOUT, env=self.env)
        self.processes.append(web)

        def address():
            with open(out_path, encoding="utf-8", errors="replace") as f:
                match = re.search(r"listening on (http://127\.0\.0\.1:\d+/)", f.read())
            return match and match.group(1)
        return wait_for("pqtal-web to listen", address, 30)

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(15)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def write_wave(path, seconds):
    """8 kHz, 16-bit, two channels, as the recorder writes them."""
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(8000)
        frames = bytearray()
        for i in range(int(8000 * seconds)):
            value = int(8000 * ((i // 20) % 2 * 2 - 1))
            frames += struct.pack("<hh", value, -value)
        w.writeframes(bytes(frames))


def start_browser(width, height):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                 "--autoplay-policy=no-user-gesture-required", "--mute-audio",
                 f"--window-size={width},{height}"):
        options.add_argument(flag)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def run(args):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    scratch = tempfile.mkdtemp(prefix="pqtal-web-browser-")
    world = World(args, scratch)
    driver = None
    try:
        world.start_server()
        # The team: three agents with calls and states of today.
        members = [("anna", "4711"), ("ben", "4712"), ("cleo", "4713")]
        gid = 100
        for n, (user, extension) in enumerate(members):
            for k in range(n + 1):
                gid += 1
                world.write_call(gid, user, extension, answered=1 if k % 2 == 0 else 0)
            world.pqtal("agentStateChange", f"globalID={gid}", "secsDurationInState=300",
                        f"agentID={user}", f"agentExtension={extension}", "agentPrevState=18")
            world.pqtal("agentStateChange", f"globalID={gid}", "secsDurationInState=45",
                        f"agentID={user}", f"agentExtension={extension}", "agentPrevState=24")
        # A finished recording of anna's first call: its file in the audio
        # directory and its recording-log row.
        wav = os.path.join(world.audio, "20261215093000" + "14711.wav")
        write_wave(wav, 1.5)
        now = int(time.time())
        wday = int(time.strftime("%w", time.localtime(now - 60)))
        world.sql("INSERT INTO PQTalRecordLog VALUES (101, %d, %d, %d, 1, 'Anna Berg', 'sales', "
                  "'supervisor1', 1, '%s', 0);" % (now - 60, now - 58, wday, wav))

        password = os.urandom(12).hex()
        users = os.path.join(scratch, "web-users")
        subprocess.run([args.web, "adduser", "sup", "--users", users], input=password + "\n",
                       text=True, check=True, stdout=subprocess.DEVNULL, env=world.env)
        url = world.start_web(users)

        try:
            driver = start_browser(1280, 900)
        except Exception as e:  # selenium raises its own WebDriverException
            if args.allow_skip:
                print(f"SKIPPED: Chromium cannot start in this build: {e}".splitlines()[0])
                return SKIP
            raise

        started = time.monotonic()
        driver.get(url)
        wait_for("the sign-in form", lambda: driver.find_element(By.ID, "login-user").is_displayed())
        load_ms = driver.execute_script(
            "const t = performance.getEntriesByType('navigation')[0];"
            "return t ? t.loadEventEnd - t.startTime : null;")
        print(f"page load time: {load_ms:.0f} ms (navigation timing); "
              f"{(time.monotonic() - started) * 1000:.0f} ms until the sign-in form showed")

        # Signing in by keyboard: user, Tab, password, Enter.
        user_box = driver.find_element(By.ID, "login-user")
        user_box.send_keys("sup", Keys.TAB)
        driver.switch_to.active_element.send_keys("not the password", Keys.ENTER)
        wait_for("the refusal", lambda: driver.find_element(By.ID, "login-error").text)
        driver.find_element(By.ID, "login-password").send_keys(password, Keys.ENTER)
        wait_for("the signed-in view", lambda: driver.find_element(By.ID, "app").is_displayed())
        wait_for("the status", lambda: "connected" in driver.find_element(By.ID, "status").text)

        # The team board.
        driver.find_element(By.ID, "board-team").send_keys("sales", Keys.ENTER)

        # The board replaces its rows at every refresh: read a cell in one
        # script call, so no element goes stale between finding and reading.
        def presented(user):
            return driver.execute_script(
                "const c = document.querySelector("
                "`#board-table tr[data-user='${arguments[0]}'] td.presented`);"
                "return c ? c.textContent : null;", user)

        def click_fresh(selector):
            from selenium.common.exceptions import StaleElementReferenceException
            for _ in range(5):
                try:
                    driver.find_element(By.CSS_SELECTOR, selector).click()
                    return
                except StaleElementReferenceException:
                    time.sleep(0.05)
            raise AssertionError(f"{selector} kept being replaced")
        wait_for("the board's rows", lambda: len(driver.find_elements(
            By.CSS_SELECTOR, "#board-table tbody tr")) == 3)
        assert presented("anna") == "1", presented("anna")
        assert presented("cleo") == "3", presented("cleo")

        # A call sent with pqtal shows on the board within the refresh period
        # (and the time of one refresh request, which the sanitizer builds
        # on a loaded machine make slower).
        world.write_call(200, "anna", "4711")
        sent = time.monotonic()
        wait_for("anna's second call on the board", lambda: presented("anna") == "2",
                 BOARD_REFRESH_SECONDS + 3, 0.05)
        print(f"board updated {time.monotonic() - sent:.2f} s after the writeCall answered "
              f"(refresh every {BOARD_REFRESH_SECONDS} s)")
        os.makedirs(args.out, exist_ok=True)
        driver.save_screenshot(os.path.join(args.out, "pqtal-web-board.png"))

        # An agent's day from the board.
        click_fresh('#board-table tr[data-user="cleo"] button')
        wait_for("the day's timeline", lambda: driver.find_elements(
            By.CSS_SELECTOR, "#day-timeline svg rect.state"))
        assert len(driver.find_elements(By.CSS_SELECTOR, "#day-timeline svg rect.state")) == 2
        assert len(driver.find_elements(By.CSS_SELECTOR, "#day-timeline svg rect.call")) == 3
        wait_for("the day's calls", lambda: len(driver.find_elements(
            By.CSS_SELECTOR, "#day-calls tbody tr")) == 3)
        driver.save_screenshot(os.path.join(args.out, "pqtal-web-day.png"))

        # Keyboard: the arrow keys move between the views.
        driver.find_element(By.ID, "tab-day").send_keys(Keys.ARROW_RIGHT)
        wait_for("the calls view", lambda: driver.find_element(By.ID, "view-calls").is_displayed())
        assert driver.switch_to.active_element.get_attribute("id") == "tab-calls"

        # A call search.
        form = driver.find_element(By.ID, "calls-form")
        form.find_element(By.NAME, "filterUID").send_keys("ben")
        form.find_element(By.NAME, "filterTeam").send_keys("sales", Keys.ENTER)
        wait_for("the found calls", lambda: driver.find_element(By.ID, "calls-message").text == "2 calls")
        rows = driver.find_elements(By.CSS_SELECTOR, "#calls-table tbody tr")
        assert len(rows) == 2 and all("ben" in r.text for r in rows)

        # A recording played to its end.
        driver.find_element(By.ID, "tab-recordings").click()
        driver.find_element(By.ID, "recordings-search").click()
        wait_for("the recordings", lambda: driver.find_elements(
            By.CSS_SELECTOR, "#recordings-table tbody tr button"))
        driver.find_element(By.CSS_SELECTOR, "#recordings-table tbody tr button").click()
        wait_for("the recording to play to its end",
                 lambda: driver.execute_script("const p = document.getElementById('player');"
                                               "return p.ended && p.currentTime > 1.4;"), 20)
        driver.save_screenshot(os.path.join(args.out, "pqtal-web-recordings.png"))

        # A phone-sized window: nothing wider than the screen, the forms usable.
        driver.set_window_size(390, 844)
        driver.find_element(By.ID, "tab-board").click()
        wait_for("the narrow layout", lambda: driver.execute_script(
            "return document.documentElement.scrollWidth <= window.innerWidth + 1"), 5)
        box = driver.find_element(By.ID, "board-team")
        right = driver.execute_script("return arguments[0].getBoundingClientRect().right", box)
        width = driver.execute_script("return window.innerWidth")
        assert box.is_displayed() and right <= width, (right, width)
        driver.save_screenshot(os.path.join(args.out, "pqtal-web-phone.png"))
        print("browser test passed")
        return 0
    except Exception:
        if driver is not None:
            os.makedirs(args.out, exist_ok=True)
            driver.save_screenshot(os.path.join(args.out, "failure.png"))
            print("page text at the failure:\n" + driver.find_element(By.TAG_NAME, "body").text)
        world.show("web.out")
        raise
    finally:
        if driver is not None:
            driver.quit()
        world.stop()
        if os.environ.get("PQTAL_KEEP_SCRATCH") is None:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for name in ("web", "static", "server", "pqtal", "reg-tool", "schema-tool",
                 "make-installation", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--allow-skip", action="store_true")
    args = parser.parse_args()
    try:
        from selenium import webdriver  # noqa: F401
    except ImportError:
        print("FAILED: python3-selenium is not installed (scripts/install-deps.sh installs it)")
        return 1
    try:
        return run(args)
    except AssertionError as e:
        print(f"FAILED: {e}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
