"""The chain the console's browser tests run against, all of it real: a mosquitto with
passwords and access rules, pelunar-hq with its record and key, and offices, each a
folder with its board-sim and its follower (pelunarctl follow)."""

import http.cookiejar
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

MOSQUITTO = '/usr/sbin/mosquitto'
MOSQUITTO_PASSWD = '/usr/bin/mosquitto_passwd'
OPENSSL = '/usr/bin/openssl'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def accepting(port):
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=0.2):
            return True
    except OSError:
        return False


def wait_until(ready, limit=20.0, what='it'):
    end = time.monotonic() + limit
    while True:
        value = ready()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(f'{what} did not happen in {limit} s')
        time.sleep(0.05)


class Processes:
    """Every program the chain starts, ended in the reverse order, each by its own id."""

    def __init__(self):
        self.running = []

    def start(self, argv, cwd, env=None, log=None):
        out = open(log, 'ab') if log else subprocess.DEVNULL
        try:
            p = subprocess.Popen(argv, cwd=cwd, env={**os.environ, **(env or {})}, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.STDOUT if log else subprocess.DEVNULL)
        finally:
            if log:
                out.close()  # the program has its own
        self.running.append(p)
        return p

    def stop(self, p, sig=signal.SIGTERM):
        if p.poll() is None:
            p.send_signal(sig)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if p in self.running:
            self.running.remove(p)

    def stop_all(self):
        for p in reversed(list(self.running)):
            self.stop(p)


class Broker:
    def __init__(self, folder, processes, users):
        self.folder = folder
        self.port = free_port()
        passwd = os.path.join(folder, 'passwd')
        open(passwd, 'w').close()
        for user in users:
            subprocess.run([MOSQUITTO_PASSWD, '-b', passwd, user, f'{user}-secret'], check=True, capture_output=True)
            self.password_file(user)
        with open(os.path.join(folder, 'acl'), 'w') as f:
            f.write('pattern read pelunar/%u/rates\n'
                    'pattern write pelunar/%u/status\n'
                    'pattern write pelunar/%u/online\n'
                    'user hq\n'
                    'topic write pelunar/+/rates\n'
                    'topic read pelunar/#\n')
        conf = os.path.join(folder, 'mosquitto.conf')
        with open(conf, 'w') as f:
            # Started as root, mosquitto would become a user who cannot read this folder.
            f.write(f'user root\nlistener {self.port} 127.0.0.1\nallow_anonymous false\n'
                    f'password_file {passwd}\nacl_file {folder}/acl\npersistence false\n'
                    'log_dest stderr\nlog_type error\n')
        processes.start([MOSQUITTO, '-c', conf], folder, log=os.path.join(folder, 'mosquitto.log'))
        wait_until(lambda: accepting(self.port), 10, 'mosquitto listening')

    def url(self):
        return f'mqtt://127.0.0.1:{self.port}'

    def password_file(self, user):
        path = os.path.join(self.folder, f'{user}.pw')
        with open(path, 'w') as f:
            f.write(f'{user}-secret\n')
        os.chmod(path, 0o600)
        return path

    def login(self, user):
        return ['--broker', self.url(), '--user', user, '--password-file', os.path.join(self.folder, f'{user}.pw')]


class Api:
    """The service's API as a page calls it: the session's cookie and its CSRF token."""

    def __init__(self, base, user, password):
        self.base = base
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        status, body = self.call('POST', '/api/login', {'user': user, 'password': password})
        if status != 200:
            raise RuntimeError(f'login of {user}: {status} {body}')
        self.csrf = body['csrf']

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        request.add_header('Content-Type', 'application/json')
        if getattr(self, 'csrf', None):
            request.add_header('X-CSRF-Token', self.csrf)
        try:
            with self.opener.open(request, timeout=10) as r:
                return r.status, json.loads(r.read() or b'null')
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b'null')

    def get(self, path):
        status, body = self.call('GET', path)
        if status != 200:
            raise RuntimeError(f'GET {path}: {status} {body}')
        return body

    def publish(self, rates, **more):
        status, body = self.call('POST', '/api/publish', {'rates': rates, **more})
        if status != 201:
            raise RuntimeError(f'publish: {status} {body}')
        return body['publication']

    def office(self, office):
        return self.get(f'/api/offices/{office}')


class HeadOffice:
    def __init__(self, folder, processes, broker, program, users, offices, hour_length=None):
        self.folder = folder
        self.program = program
        self.port = free_port()
        self.base = f'http://127.0.0.1:{self.port}'
        key = os.path.join(folder, 'head.key')
        subprocess.run([OPENSSL, 'genpkey', '-algorithm', 'ed25519', '-out', key], check=True, capture_output=True)
        os.chmod(key, 0o600)
        self.trust = os.path.join(folder, 'head.pub')
        subprocess.run([OPENSSL, 'pkey', '-in', key, '-pubout', '-out', self.trust], check=True, capture_output=True)
        for user, role in users:
            self.admin(['user', 'add', user, '--role', role], f'{user}-password\n')
        for office, name, groups in offices:
            args = ['office', 'add', office, '--name', name]
            for g in groups:
                args += ['--group', g]
            self.admin(args)
        serve = [program, 'serve', '--sign-key', key, '--db', self.db(), '--listen', f'127.0.0.1:{self.port}',
                 *broker.login('hq')]
        if hour_length:
            serve += ['--hour-length', str(hour_length)]
        processes.start(serve, folder, log=self.log_path())
        wait_until(lambda: accepting(self.port), 10, 'pelunar-hq listening')

    def db(self):
        return os.path.join(self.folder, 'hq.db')

    def log_path(self):
        return os.path.join(self.folder, 'hq.log')

    def log(self):
        with open(self.log_path(), encoding='utf-8', errors='replace') as f:
            return f.read()

    def admin(self, args, stdin=''):
        subprocess.run([self.program, *args, '--db', self.db()], input=stdin.encode(), check=True, capture_output=True)

    def api(self, user):
        return Api(self.base, user, f'{user}-password')


class Office:
    """An office: its folder (lists, settings, journal), a board-sim with two boards on
    one line (board 1 of 5 positions, read back after each write; board 2 of 4) and its
    follower."""

    def __init__(self, root, processes, broker, ctl, sim, office, trust):
        self.id = office
        self.folder = os.path.join(root, office)
        os.makedirs(self.folder)
        self.ctl_program = ctl
        self.processes = processes
        self.sim_log = os.path.join(self.folder, 'sim.log')
        sim_out = os.path.join(self.folder, 'sim.out')
        self.sim = processes.start([sim, '--address', '1:5', '--address', '2:4', '--log', self.sim_log], self.folder,
                                   log=sim_out)
        port = wait_until(lambda: open(sim_out).readline().strip(), 10, 'board-sim\'s terminal')
        with open(os.path.join(self.folder, 'usetablo.txt'), 'w') as f:
            f.write('1\r\n2\r\n')
        # Board 1 is read back after each write; board 2 is not.
        for board, positions, verify in (('1', '5', 'on'), ('2', '4', 'off')):
            self.ctl(['settings', '--board', board, '--mode', 'port', '--port', port, '--address', board,
                      '--currencies', '3', '--positions', positions, '--verify', verify])
        self.follow_command = [ctl, 'follow', '--office', office, '--trust', trust, *broker.login(office)]
        self.follow()

    def follow(self):
        self.follower = self.processes.start(self.follow_command, self.folder, env=self.env(),
                                             log=os.path.join(self.folder, 'follow.log'))

    def env(self):
        return {'XDG_CONFIG_HOME': os.path.join(self.folder, 'config'), 'HOME': self.folder}

    def ctl(self, args):
        return subprocess.run([self.ctl_program, *args], cwd=self.folder, env={**os.environ, **self.env()},
                              check=True, capture_output=True, text=True).stdout

    def board_shows(self, address):
        """The values board-sim last showed at `address`, each as the board has it."""
        with open(self.sim_log, encoding='utf-8', errors='replace') as f:
            log = f.read()
        shown = log.rsplit(f'board at address {address} shows:\n', 1)
        if len(shown) < 2:
            return None
        values = []
        for line in shown[1].splitlines():
            if not line.startswith('    '):
                break
            values.append(re.findall(r'\[([^\]]*)\]', line))
        return values


class Chain:
    """Everything at once, in a folder that goes with it."""

    def __init__(self, hq, ctl, sim, offices, followed, users, hour_length=None):
        self.root = tempfile.mkdtemp(prefix='pelunar-console-')
        self.processes = Processes()
        try:
            broker_folder = os.path.join(self.root, 'broker')
            os.makedirs(broker_folder)
            self.broker = Broker(broker_folder, self.processes, ['hq', *[o[0] for o in offices]])
            hq_folder = os.path.join(self.root, 'hq')
            os.makedirs(hq_folder)
            self.hq = HeadOffice(hq_folder, self.processes, self.broker, hq, users, offices, hour_length)
            self.offices = {o: Office(self.root, self.processes, self.broker, ctl, sim, o, self.hq.trust) for o in followed}
        except BaseException:
            self.close()
            raise

    def close(self):
        self.processes.stop_all()
        # PELUNAR_KEEP=1 leaves the folders (records, logs, journals) to be looked into.
        if os.environ.get('PELUNAR_KEEP'):
            print(f'kept: {self.root}', file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)
