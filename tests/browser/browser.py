"""Debian's chromium, headless, driven through chromium-driver by python3-selenium."""

import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'


def start_browser(width=1366, height=768):
    profile = tempfile.mkdtemp(prefix='pelunar-chromium-')
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # A profile of its own each time, and none of the browser's own calls out: the
    # machine's network is closed to them, and a page must need nothing from elsewhere.
    for argument in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--lang=ru-RU', f'--user-data-dir={profile}'):
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except BaseException:
        shutil.rmtree(profile, ignore_errors=True)
        raise
    driver.profile = profile
    driver.set_window_size(width, height)
    return driver


def stop_browser(driver):
    driver.quit()
    shutil.rmtree(driver.profile, ignore_errors=True)


class Page:
    """The browser at the console, with the waits a test needs."""

    def __init__(self, driver, base):
        self.driver = driver
        self.base = base

    def open(self, path):
        self.driver.get(self.base + path)

    def wait(self, condition, limit=15, what=None):
        return WebDriverWait(self.driver, limit, poll_frequency=0.05).until(condition, what)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def find_all(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def shown(self, css, limit=15):
        return self.wait(EC.visibility_of_element_located((By.CSS_SELECTOR, css)), limit, f'{css} shown')

    def text_in(self, css, text, limit=15):
        return self.wait(EC.text_to_be_present_in_element((By.CSS_SELECTOR, css), text), limit,
                         f'"{text}" in {css}')

    def text(self, css):
        """The text of what `css` finds now (a row drawn again is another element:
        it is looked up each time, never held)."""
        return self.driver.execute_script(
            'const e = document.querySelector(arguments[0]); return e ? e.innerText : null', css)

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def login(self, user, password=None):
        """Logs in through the login page by keyboard alone: the name, Tab, the
        password, Enter."""
        self.driver.delete_all_cookies()  # whoever was logged in before
        self.open('/login.html')
        name = self.shown('#user')
        name.clear()
        name.send_keys(user, Keys.TAB)
        self.driver.switch_to.active_element.send_keys(password or f'{user}-password', Keys.ENTER)
        self.wait(lambda d: '/login' not in d.current_url, what='away from the login page')
        self.shown('#user-name')

    def logout(self):
        self.shown('#logout').click()
        self.wait(lambda d: d.current_url.endswith('/login.html'), what='back at the login page')

    def console_problems(self):
        """What the browser's console said that a page should never make it say."""
        return [e['message'] for e in self.driver.get_log('browser')
                if e['level'] == 'SEVERE' and 'status of 401' not in e['message']]
