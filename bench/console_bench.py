#!/usr/bin/python3
"""The console with a chain of 1,000 offices, measured in the browser (Debian's
chromium, headless): the offices page's first render and one live update's time to
show (the Performance API: the page's own measures), and pelunar-hq's memory with 20
pages open. The offices are console_offices, one program answering as N followers do.
Prints figures, asserts nothing.

    console_bench.py --hq PELUNAR_HQ --offices-program CONSOLE_OFFICES [--offices 1000]
                     [--pages 20] [--renders 5] [--updates 10]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing of a run goes into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'browser'))
import chain  # noqa: E402
from browser import Page, start_browser, stop_browser  # noqa: E402


def memory(pid):
    values = {}
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            key, _, value = line.partition(':')
            if key in ('VmRSS', 'VmHWM', 'Threads'):
                values[key] = int(value.split()[0])
    return values


def load():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


def measures(page, name):
    return page.script('return performance.getEntriesByName(arguments[0]).map(e => '
                       '({start: e.startTime, duration: e.duration, origin: performance.timeOrigin}))', name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--hq', required=True)
    parser.add_argument('--offices-program', required=True)
    parser.add_argument('--offices', type=int, default=1000)
    parser.add_argument('--pages', type=int, default=20)
    parser.add_argument('--renders', type=int, default=5)
    parser.add_argument('--updates', type=int, default=10)
    o = parser.parse_args()
    o.hq, o.offices_program = os.path.abspath(o.hq), os.path.abspath(o.offices_program)

    root = tempfile.mkdtemp(prefix='pelunar-console-bench-')
    processes = chain.Processes()
    driver = None
    try:
        port = chain.free_port()
        conf = os.path.join(root, 'mosquitto.conf')
        with open(conf, 'w') as f:
            f.write(f'user root\nlistener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n'
                    'max_queued_messages 0\nlog_dest stderr\nlog_type error\n')
        processes.start([chain.MOSQUITTO, '-c', conf], root)
        chain.wait_until(lambda: chain.accepting(port), 10, 'mosquitto')
        key = os.path.join(root, 'head.key')
        subprocess.run([chain.OPENSSL, 'genpkey', '-algorithm', 'ed25519', '-out', key], check=True, capture_output=True)
        os.chmod(key, 0o600)
        db = os.path.join(root, 'hq.db')
        subprocess.run([o.hq, 'user', 'add', 'root', '--role', 'admin', '--db', db], input=b'root-password\n',
                       check=True, capture_output=True)
        http = chain.free_port()
        service = processes.start([o.hq, 'serve', '--broker', f'mqtt://127.0.0.1:{port}', '--prefix', 'bench',
                                   '--sign-key', key, '--db', db, '--listen', f'127.0.0.1:{http}'], root,
                                  log=os.path.join(root, 'hq.log'))
        chain.wait_until(lambda: chain.accepting(http), 10, 'pelunar-hq')
        base = f'http://127.0.0.1:{http}'
        api = chain.Api(base, 'root', 'root-password')
        for i in range(o.offices):
            status, body = api.call('POST', '/api/offices', {'office': f'O{i}', 'name': f'Офис № {i}',
                                                             'groups': [f'Регион {i % 10 + 1}']})
            if status != 201:
                raise RuntimeError(f'office O{i}: {status} {body}')
        offices = subprocess.Popen([o.offices_program, str(port), 'bench', str(o.offices)], cwd=root,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        processes.running.append(offices)
        if offices.stdout.readline().strip() != 'ready':
            raise RuntimeError('console_offices did not start')
        chain.wait_until(lambda: all(r['result'] for r in api.get('/api/offices')), 60, 'every status recorded')
        rows_bytes = len(json.dumps(api.get('/api/offices'), ensure_ascii=False).encode())
        idle = memory(service.pid)
        print(f'{o.offices} offices in the record, /api/offices {rows_bytes // 1024} KiB; pelunar-hq idle: '
              f'VmRSS {idle["VmRSS"]} KiB, {idle["Threads"]} threads; load average {load()}')

        driver = start_browser()
        page = Page(driver, base)
        page.login('root')
        renders = []
        drawn_rows = 0
        for _ in range(o.renders):
            page.open('/')
            page.wait(lambda d: measures(page, 'offices-first-render'), 30, 'the first render')
            renders.append(measures(page, 'offices-first-render')[0]['duration'])
            drawn_rows = page.script('return document.querySelectorAll(".obody .orow").length')
        print(f'first render of the offices page (from the navigation to the first frame with the rows), '
              f'{o.renders} loads: median {statistics.median(renders):.0f} ms, '
              f'min {min(renders):.0f} ms, max {max(renders):.0f} ms; rows drawn {drawn_rows} of {o.offices} '
              f'(1366x768); load average {load()}')

        page.wait(lambda d: page.script('return document.getElementById("live").classList.contains("on")'), 10,
                  'the page listening')
        # Down the list, past the offices with problems (they come first): rows drawn
        # as they come into sight.
        page.script('window.scrollTo(0, document.body.scrollHeight * 0.4)')
        time.sleep(0.5)
        shown, handled = [], []
        for _ in range(o.updates):
            # An office in sight that stays where it is: a sound one, its row drawn.
            office = page.script(
                'const rows = [...document.querySelectorAll(".obody .orow:not(.problem)")]'
                '.filter(r => { const b = r.getBoundingClientRect(); return b.top > 0 && b.bottom < innerHeight; });'
                'return rows.length ? rows[Math.floor(rows.length / 2)].dataset.office : null')
            before = len(measures(page, 'office-update'))
            row = f'.obody .orow[data-office="{office}"]'
            issued = lambda: page.script('const e = document.querySelector(arguments[0]); return e && e.dataset.issued', row)
            issued_before = issued()
            offices.stdin.write(office + '\n')
            offices.stdin.flush()
            sent = int(offices.stdout.readline())
            page.wait(lambda d: len(measures(page, 'office-update')) > before and issued() != issued_before, 10,
                      f'{office} updated')
            m = measures(page, 'office-update')[-1]
            shown.append(m['origin'] + m['start'] + m['duration'] - sent)
            handled.append(m['duration'])
            time.sleep(0.3)
        print(f'one live update, {o.updates} times: from the office\'s status sent to the broker to the row drawn '
              f'with it: median {statistics.median(shown):.0f} ms (min {min(shown):.0f}, max {max(shown):.0f}); '
              f'of which in the page, from the event to the frame that shows it: median '
              f'{statistics.median(handled):.1f} ms; load average {load()}')

        # Each page in a browser of its own, as each at a desk of its own: one browser
        # keeps six connections to a server at most, and a page out of sight lets its
        # event stream go.
        others = []
        try:
            for n in range(1, o.pages):
                other = Page(start_browser(), base)
                others.append(other)
                other.login('root')
                other.open('/')
                other.wait(lambda d: measures(other, 'offices-first-render'), 60, f'page {n + 1}')
                other.wait(lambda d: other.script('return document.getElementById("live").classList.contains("on")'),
                           10, f'page {n + 1} listening')
            time.sleep(2)
            busy = memory(service.pid)
            print(f'{o.pages} offices pages open, each listening to the events: pelunar-hq VmRSS {busy["VmRSS"]} KiB, '
                  f'VmHWM {busy["VmHWM"]} KiB, {busy["Threads"]} threads; load average {load()}')
        finally:
            for other in others:
                stop_browser(other.driver)
    finally:
        if driver:
            stop_browser(driver)
        processes.stop_all()
        subprocess.run(['rm', '-rf', root])


if __name__ == '__main__':
    main()
