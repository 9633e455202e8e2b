"""The head office console in a real browser (Debian's chromium, headless), against a
real pelunar-hq, mosquitto, followers and board-sim.

    console_test.py --hq PELUNAR_HQ --ctl PELUNARCTL --sim BOARD_SIM [--screenshots DIR]
"""

import argparse
import os
import sys
import time
import unittest
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # nothing of a test run goes into the source tree

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.keys import Keys

import chain as chainmod
from browser import Page, start_browser, stop_browser

HOSTILE = '<img src=x onerror=alert(1)>'
OFFICES = [
    ('A', 'Тверская, 12', ['Москва']),
    ('B', 'Арбат, 3', ['Москва']),
    ('C', HOSTILE, ['Юг']),
]
USERS = [('root', 'admin'), ('anna', 'publisher'), ('vera', 'viewer')]

options = None
chain = None
driver = None


def setUpModule():
    global chain, driver
    chain = chainmod.Chain(options.hq, options.ctl, options.sim, OFFICES, ['A', 'B'], USERS)
    try:
        driver = start_browser()
    except BaseException:
        chain.close()
        raise


def tearDownModule():
    if driver:
        stop_browser(driver)
    if chain:
        chain.close()


def rates(dollar_buy, dollar_sell):
    return [['Доллар США', dollar_buy, dollar_sell], ['Евро', '99.10', '99.90']]


class Console(unittest.TestCase):
    def setUp(self):
        self.page = Page(driver, chain.hq.base)
        self.anna = chain.hq.api('anna')
        self.page.driver.get_log('browser')  # what earlier tests left there

    def tearDown(self):
        # A page that breaks its own policy or throws says so in the console.
        problems = [m for m in self.page.console_problems()
                    if 'Content Security Policy' in m or 'Uncaught' in m or 'TypeError' in m]
        self.assertEqual(problems, [], 'the browser console')
        if driver.current_url.startswith(chain.hq.base) and self.page.find_all('#logout'):
            self.page.logout()

    def shot(self, name):
        if options.screenshots:
            os.makedirs(options.screenshots, exist_ok=True)
            driver.save_screenshot(os.path.join(options.screenshots, name))

    def applied_everywhere(self, publication, offices):
        def done():
            view = self.anna.get(f'/api/publications/{publication}')
            results = {o['office']: o['result'] for o in view['offices']}
            return all(results.get(o) == 'applied' for o in offices)
        chainmod.wait_until(done, 20, f'publication {publication} applied at {offices}')

    def issued_in_row(self, office):
        return self.page.script('const r = document.querySelector(`.obody .orow[data-office="${arguments[0]}"]`);'
                                'return r ? r.dataset.issued : null', office)

    def row(self, office, cell=''):
        """The text of an office's row on the offices page, or of one of its cells."""
        return self.page.text(f'.obody .orow[data-office="{office}"] {cell}') or ''

    def test_login_says_a_wrong_password_without_telling_which_part_was_wrong(self):
        self.page.open('/')
        self.page.wait(lambda d: d.current_url.endswith('/login.html'), what='sent to the login page')
        messages = []
        for user, password in (('anna', 'not-her-password'), ('nobody', 'anna-password')):
            self.page.find('#user').clear()
            self.page.find('#user').send_keys(user)
            self.page.find('#password').send_keys(password, Keys.ENTER)
            self.page.wait(lambda d: d.find_element('id', 'login-message').text not in ('', 'Вход…'))
            messages.append(self.page.find('#login-message').text)
        self.assertEqual(messages, ['Неверное имя или пароль'] * 2)
        self.page.login('anna')
        self.assertEqual(self.page.find('#user-name').text, 'anna')
        self.page.logout()
        self.page.open('/publications.html')
        self.page.wait(lambda d: '/login.html?next=' in d.current_url, what='a page without a session asks to log in')
        self.page.find('#user').send_keys('anna')
        self.page.find('#password').send_keys('anna-password', Keys.ENTER)
        self.page.wait(lambda d: d.current_url == chain.hq.base + '/publications.html', what='back where it was')
        # Never to another site, however the address is dressed up.
        for away in ('//example.invalid/', '/\t/example.invalid/', '/\\\\example.invalid/', 'https://example.invalid/'):
            driver.delete_all_cookies()
            self.page.open(f'/login.html?next={urllib.parse.quote(away, safe="")}')
            self.page.shown('#user').send_keys('anna')
            self.page.find('#password').send_keys('anna-password', Keys.ENTER)
            self.page.wait(lambda d: '/login' not in d.current_url, what=f'logged in ({away!r})')
            self.assertEqual(driver.current_url, chain.hq.base + '/', repr(away))

    def test_the_offices_page_shows_each_office_problems_first(self):
        self.page.login('root')
        self.page.open('/')
        self.page.wait(lambda d: len(self.page.find_all('.obody .orow')) == 3, what='three rows')
        titles = [r.find_element('css selector', '.office-link').text for r in self.page.find_all('.obody .orow')]
        self.assertEqual(titles[0], HOSTILE, 'C never came online: a problem, first')
        self.assertEqual(sorted(titles[1:]), ['Арбат, 3', 'Тверская, 12'])
        self.page.find('#only-problems').click()
        self.page.wait(lambda d: len(self.page.find_all('.obody .orow')) == 1, what='only C left')
        self.page.find('#only-problems').click()
        self.page.find('#group').send_keys('Юг')
        self.page.wait(lambda d: [r.get_attribute('data-office') for r in self.page.find_all('.obody .orow')] == ['C'])

    def test_an_office_named_like_markup_shows_those_characters(self):
        self.page.login('root')
        for path in ('/', '/office.html?office=C', '/registry.html'):
            self.page.open(path)
            self.page.wait(lambda d: HOSTILE in d.find_element('tag name', 'main').text, what=f'the name on {path}')
            self.assertEqual(self.page.script('return document.querySelectorAll("main img").length'), 0, path)
            with self.assertRaises(NoAlertPresentException):
                driver.switch_to.alert.text

    def test_a_row_changes_when_its_office_applies_a_document_without_a_reload(self):
        self.page.login('root')
        self.page.open('/')
        self.page.text_in('.orow[data-office="A"] .c-link', 'в сети')
        self.page.script('window.stillHere = true')
        before = self.issued_in_row('A')
        publication = self.anna.publish(rates('92.11', '94.11'), offices=['A'])
        self.page.wait(lambda d: self.issued_in_row('A') not in (before, '') and 'применены' in self.row('A'),
                       what='A\'s row shows the new document applied')
        self.assertIn('changed', self.page.find('.obody .orow[data-office="A"]').get_attribute('class'),
                      'the row is lit up for a moment')
        self.assertTrue(self.page.script('return window.stillHere === true'), 'no reload')
        self.applied_everywhere(publication, ['A'])
        self.shot('console-offices.png')

    def test_publishing_to_a_group_from_the_rates_page_and_the_outcomes_arriving(self):
        office_b = chain.offices['B']
        chain.processes.stop(office_b.follower)  # B is away when the rates go out
        try:
            self.publish_from_the_rates_page_while_b_is_away(office_b)
        finally:
            if office_b.follower.poll() is not None:
                office_b.follow()

    def publish_from_the_rates_page_while_b_is_away(self, office_b):
        self.page.login('anna')
        self.page.open('/rates.html')
        self.type_into('#cell-0-1', '92.33')
        self.type_into('#cell-0-2', '94.33')
        self.assertFalse(self.page.find('#publish').is_enabled(), 'no office chosen yet')
        self.page.find('#groups input[value="Москва"]').click()
        self.page.wait(lambda d: d.find_element('id', 'publish').is_enabled(), what='Опубликовать enabled')
        self.page.find('#publish').click()
        self.assertEqual(self.page.shown('#confirm-text').text, 'Опубликовать курсы в 2 офиса?')
        self.page.find('#confirm-yes').click()
        self.page.wait(lambda d: '/publication.html?id=' in d.current_url, what='the publication\'s page')
        self.page.text_in('#count-applied b', '1')
        self.assertEqual(self.page.find('#count-total b').text, '2')
        self.assertEqual(self.page.find('#count-waiting b').text, '1')
        self.assertEqual(self.page.find('tr[data-office="B"]').get_attribute('data-result'), 'waiting')
        self.page.script('window.stillHere = true')
        office_b.follow()
        self.page.text_in('#count-applied b', '2', limit=30)
        self.assertEqual(self.page.find('#count-waiting b').text, '0')
        self.assertEqual(self.page.find('tr[data-office="B"]').get_attribute('data-result'), 'applied')
        self.assertTrue(self.page.script('return window.stillHere === true'), 'no reload')

    def type_into(self, css, text):
        box = self.page.shown(css)
        box.send_keys(Keys.CONTROL, 'a')
        box.send_keys(text)
        return box

    def test_a_bad_rate_is_refused_beside_its_cell_as_it_is_typed(self):
        # A's status, once it has applied a document, tells its boards' positions.
        self.applied_everywhere(self.anna.publish(rates('92.50', '94.80'), offices=['A']), ['A'])
        self.page.login('anna')
        self.page.open('/rates.html')
        self.page.shown('#offices input[value="A"]').click()
        cases = [
            ('92,50', '94.50', '#cell-0-1', 'с запятой; пишите точку'),
            ('92.50', '1.00', '#cell-0-2', 'продажа "1.00" ниже покупки "92.50"'),
            ('92.50', 'девяносто', '#cell-0-2', 'не число'),
            # Board 2 of office A shows four positions.
            ('92.505', '94.50', '#cell-0-1', 'не помещается в 4 позиций табло — офис A, табло № 2'),
        ]
        for buy, sell, cell, says in cases:
            self.type_into('#cell-0-1', buy)
            self.type_into('#cell-0-2', sell)
            self.page.text_in(f'{cell}-problem', says)
            self.assertEqual(self.page.find(cell).get_attribute('aria-invalid'), 'true', says)
            self.assertFalse(self.page.find('#publish').is_enabled(), says)
        self.type_into('#cell-0-1', '92.50')
        self.type_into('#cell-0-2', '94.50')
        # A time to take effect that has passed, as the page's own clock gives it.
        self.page.script('const e = document.getElementById("effective"); e.value = "2020-01-01T09:00";'
                         'e.dispatchEvent(new Event("input"))')
        self.page.text_in('#effective-problem', 'Время вступления в силу уже прошло')
        self.assertFalse(self.page.find('#publish').is_enabled())
        self.page.script('const e = document.getElementById("effective"); e.value = "";'
                         'e.dispatchEvent(new Event("input"))')
        self.page.wait(lambda d: d.find_element('id', 'publish').is_enabled(), what='sound again: Опубликовать enabled')
        self.assertEqual(self.page.find('#cell-0-1-problem').text, '')
        self.assertEqual(self.page.find('#cell-0-2-problem').text, '')

    def test_a_scheduled_publication_is_pending_then_applied(self):
        self.page.login('root')
        self.page.open('/')
        self.page.text_in('.orow[data-office="A"] .c-link', 'в сети')
        effective = time.time() + 6
        publication = self.anna.publish(rates('92.44', '94.44'), offices=['A'],
                                        effective=time.strftime('%Y-%m-%dT%H:%M:%S+00:00', time.gmtime(effective)))
        self.page.wait(lambda d: self.row('A', '.c-pending').startswith('в '), what='A shows the document pending')
        self.assertLess(time.time(), effective, 'seen pending before its time')
        self.page.wait(lambda d: self.row('A', '.c-pending') == '—' and 'применены' in self.row('A'),
                       limit=30, what='then applied')
        self.assertGreaterEqual(time.time(), effective - 1)
        self.applied_everywhere(publication, ['A'])

    def test_each_boards_face_shows_what_board_sim_shows(self):
        # Cut to each board's positions: blanks fill the 5 of board 1, and a point
        # shares its digit's position.
        publication = self.anna.publish(rates('92.5', '94.80'), offices=['A'])
        self.applied_everywhere(publication, ['A'])
        self.page.login('vera')
        self.page.open('/office.html?office=A')
        office = chain.offices['A']
        for board in (1, 2):
            figure = f'figure.board[data-board="{board}"]'
            self.page.shown(figure)
            self.page.wait(lambda d: self.faces(figure) == office.board_shows(board),
                           what=f'board {board} as board-sim shows it: {office.board_shows(board)}')
        self.assertIn('проверено чтением', self.page.find('figure.board[data-board="1"]').text)
        self.assertIn('не проверено', self.page.find('figure.board[data-board="2"]').text)
        self.shot('console-office-boards.png')

    def faces(self, figure):
        return self.page.script(
            'return [...document.querySelectorAll(arguments[0] + " .face-row")].map(row =>'
            ' [...row.querySelectorAll(".led-value")].map(v => v.textContent))', figure)

    def test_the_history_plot_draws_the_apis_points(self):
        for buy, sell in (('1.10', '1.20'), ('1.30', '1.45'), ('1.25', '1.40')):
            self.anna.publish([['Фунт', buy, sell]], offices=['A'])
        points = self.anna.get('/api/rates/history?currency=%D0%A4%D1%83%D0%BD%D1%82')
        self.assertEqual(len(points), 3)
        self.page.login('vera')
        self.page.open('/history.html?currency=%D0%A4%D1%83%D0%BD%D1%82')
        self.page.wait(lambda d: len(self.page.find_all('#points tbody tr[data-publication]')) == 3, what='three points')
        drawn = self.page.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            import('/lib/chart.js/chart.esm.js').then(({ Chart }) => {
              const canvas = document.getElementById('plot');
              const chart = Chart.getChart(canvas);
              const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
              let lit = 0;
              for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) lit++;
              done({ lit, sets: chart.data.datasets.map(s => s.data.map(p => p.y)),
                     marks: chart.options.plugins.publicationMarks.marks.map(m => m.publication) });
            }, (e) => done({ error: String(e) }));''')
        self.assertNotIn('error', drawn)
        self.assertGreater(drawn['lit'], 1000, 'the canvas is not blank')
        self.assertEqual(drawn['sets'], [[float(p['buy']) for p in points], [float(p['sell']) for p in points]])
        self.assertEqual(drawn['marks'], [p['publication'] for p in points])

    def test_a_viewer_has_no_publish_button_and_the_api_refuses_them(self):
        self.page.login('vera')
        self.page.open('/rates.html')
        self.page.shown('#cell-0-1')
        self.assertEqual(self.page.find_all('#publish'), [])
        status = self.page.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            fetch('/api/session').then(r => r.json()).then(s => fetch('/api/publish', {
              method: 'POST', headers: {'Content-Type': 'application/json', 'X-CSRF-Token': s.csrf},
              body: JSON.stringify({rates: [['Доллар США', '92.50', '94.80']], offices: ['A']})
            })).then(r => done(r.status), e => done(String(e)));''')
        self.assertEqual(status, 403)
        self.page.driver.get_log('browser')  # the refusal, as expected

    def test_a_seventh_tab_of_one_browser_still_loads_and_listens(self):
        # A browser keeps six connections to one server: tabs out of sight must let
        # their event streams go, or the seventh would never load.
        self.page.login('root')
        first = driver.current_window_handle
        try:
            for tab in range(7):
                driver.switch_to.new_window('tab')
                self.page.open('/')
                self.page.wait(lambda d: len(self.page.find_all('.obody .orow')) == 3, what=f'tab {tab + 1} loaded')
                self.page.text_in('#live', 'обновляется сам')
            before = self.issued_in_row('A')
            self.applied_everywhere(self.anna.publish(rates('92.77', '94.77'), offices=['A']), ['A'])
            now = self.anna.office('A')['issued']
            self.assertNotEqual(now, before)
            self.page.wait(lambda d: self.issued_in_row('A') == now, what='the last tab shows it, live')
            driver.switch_to.window(first)
            self.page.open('/')
            self.page.text_in('#live', 'обновляется сам')
        finally:
            for handle in driver.window_handles:
                if handle != first:
                    driver.switch_to.window(handle)
                    driver.close()
            driver.switch_to.window(first)

    def test_an_admin_registers_an_office_and_adds_and_removes_a_user_from_the_pages(self):
        self.page.login('root')
        self.page.open('/registry.html')
        self.type_into('#new-office', 'D')
        self.type_into('#new-name', 'Ленина, 5')
        self.type_into('#new-groups', 'Казань, Поволжье')
        self.page.find('#add-office button[type=submit]').click()
        self.page.text_in('tr[data-office="D"]', 'Казань, Поволжье')
        self.assertEqual(self.anna.office('D')['groups'], ['Казань', 'Поволжье'])
        self.page.find('tr[data-office="D"] .danger').click()
        self.page.text_in('dialog .question', 'Убрать офис Ленина, 5 (D) из реестра?')
        self.page.find('dialog .dialog-yes').click()
        self.page.wait(lambda d: not self.page.find_all('tr[data-office="D"]'), what='D gone')
        self.assertEqual(self.anna.call('GET', '/api/offices/D')[0], 404)

        self.page.open('/users.html')
        self.type_into('#new-user', 'boris')
        self.page.find('#new-role').send_keys('публикует')
        self.type_into('#new-password', 'boris-password')
        self.type_into('#new-password-again', 'boris-password')
        self.page.find('#add-user button[type=submit]').click()
        self.page.shown('tr[data-user="boris"]')
        boris = chain.hq.api('boris')
        self.assertEqual(boris.get('/api/session')['role'], 'publisher')
        self.page.find('tr[data-user="boris"] .danger').click()
        self.page.text_in('dialog .question', 'Удалить пользователя boris?')
        self.page.find('dialog .dialog-yes').click()
        self.page.wait(lambda d: not self.page.find_all('tr[data-user="boris"]'), what='boris gone')
        self.assertEqual(boris.call('GET', '/api/session')[0], 401, 'his session ends with him')

    def test_every_page_comes_under_the_strict_policy(self):
        with urllib.request.urlopen(chain.hq.base + '/') as r:
            policy = r.headers['Content-Security-Policy']
        self.assertIn("default-src 'self'", policy)
        self.assertIn("script-src 'self'", policy)
        self.assertNotIn('unsafe-inline', policy)
        self.assertNotIn('unsafe-eval', policy)
        self.page.login('root')
        for page in ('/', '/office.html?office=A', '/rates.html', '/publications.html', '/history.html',
                     '/alerts.html', '/audit.html', '/users.html', '/registry.html'):
            self.page.open(page)
            self.page.shown('#user-name')
            self.page.wait(lambda d: d.execute_script('return document.readyState') == 'complete')
            time.sleep(0.2)
            # Nothing this page loaded came from elsewhere.
            elsewhere = self.page.script(
                'return performance.getEntriesByType("resource").map(e => e.name)'
                '.filter(n => !n.startsWith(location.origin))')
            self.assertEqual(elsewhere, [], page)


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument('--hq', required=True)
    parser.add_argument('--ctl', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--screenshots')
    options, rest = parser.parse_known_args()
    for program in ('hq', 'ctl', 'sim'):
        setattr(options, program, os.path.abspath(getattr(options, program)))
    unittest.main(argv=[sys.argv[0], '-v', *rest])


if __name__ == '__main__':
    main()
