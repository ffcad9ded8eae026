#!/usr/bin/python3
"""Local S3 server for the tests: OpenStack Swift with s3api and tempauth, all-in-one on loopback
under a temporary directory. Run it with Debian's /usr/bin/python3, which has Swift.

  s3server.py run   --env FILE   start; write FILE once S3 answers; serve until SIGTERM or SIGINT
  s3server.py start --env FILE   the same in the background; returns once S3 answers
  s3server.py stop  --env FILE   stop the server FILE names and delete its directory

FILE holds KEY=VALUE lines: BRISQUEL_TEST_ENDPOINT, BRISQUEL_TEST_REGION, BRISQUEL_TEST_ACCESS_KEY,
BRISQUEL_TEST_SECRET_KEY, BRISQUEL_S3SERVER_AUTH_URL (Swift's own tempauth URL), and the
server's process id and directory. The servers' logs go to FILE.log.

When BRISQUEL_TEST_ENDPOINT is set in the environment, start and stop do nothing: the tests then
use that service.
"""

import argparse
import contextlib
import ctypes
import getpass
import http.client
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# Keep the source tree free of bytecode caches, here and in the servers.
sys.dont_write_bytecode = True
os.environ['PYTHONDONTWRITEBYTECODE'] = '1'
# Eventlet's DNS resolver costs most of a second to import in every server, and loopback needs none.
os.environ.setdefault('EVENTLET_NO_GREENDNS', 'yes')

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import config  # noqa: E402
import sigv4probe  # noqa: E402

PYTHON = '/usr/bin/python3'
MEMCACHED = '/usr/bin/memcached'
DIR_PREFIX = 'brisquel-s3-'
READY_TIMEOUT = 120.0
STOP_TIMEOUT = 10.0
PORT_ATTEMPTS = 3


def log(message):
    print(f's3server: {message}', flush=True)


def free_ports(names):
    # All sockets stay bound until every port is chosen, so the ports differ.
    with contextlib.ExitStack() as stack:
        ports = {}
        for name in names:
            s = stack.enter_context(socket.socket(socket.AF_INET, socket.SOCK_STREAM))
            s.bind(('127.0.0.1', 0))
            ports[name] = s.getsockname()[1]
        return ports


_prctl = ctypes.CDLL(None, use_errno=True).prctl  # resolved before any fork
PR_SET_PDEATHSIG = 1


def die_with_parent():
    # The servers must not outlive a supervisor that was killed.
    _prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def read_env_file(path):
    values = {}
    try:
        with open(path) as f:
            for line in f:
                key, sep, value = line.strip().partition('=')
                if sep:
                    values[key] = value
    except FileNotFoundError:
        pass
    return values


def write_env_file(path, values):
    tmp = path + '.tmp'
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, 'w') as f:
        f.writelines(f'{k}={v}\n' for k, v in values.items())
    os.replace(tmp, path)


def http_status(port, path, timeout=1.0):
    conn = http.client.HTTPConnection('127.0.0.1', port, timeout=timeout)
    try:
        conn.request('GET', path)
        return conn.getresponse().status
    finally:
        conn.close()


def tcp_open(port):
    with socket.socket() as s:
        s.settimeout(1.0)
        return s.connect_ex(('127.0.0.1', port)) == 0


class SyslogDrain:
    """Receives the servers' syslog datagrams on a socket in the server directory and appends
    them to the log file, so nothing goes to the machine's syslog."""

    def __init__(self, path, log_file):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.log_file = log_file
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            text = data.decode('utf-8', 'replace').rstrip('\0\n')
            if text.startswith('<'):  # drop the syslog priority
                text = text.partition('>')[2]
            self.log_file.write(text + '\n')
            self.log_file.flush()

    def close(self):
        with contextlib.suppress(OSError):
            self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()


class Server:
    def __init__(self, env_file, workers):
        self.env_file = env_file
        self.log_path = env_file + '.log'
        self.workers = workers
        self.root = tempfile.mkdtemp(prefix=DIR_PREFIX)
        self.layout = config.Layout(self.root)
        self.layout.make()
        self.log_file = open(self.log_path, 'a', buffering=1)
        self.drain = SyslogDrain(self.layout.log_socket, self.log_file)
        self.user = getpass.getuser()
        self.secret = config.new_secret()
        self.children = {}
        self.ports = {}

    @property
    def endpoint(self):
        return f"http://127.0.0.1:{self.ports['proxy']}"

    @property
    def access_key(self):
        return f'{config.ACCOUNT}:{config.USER}'

    def _spawn(self, name, argv):
        self.children[name] = subprocess.Popen(
            argv, stdin=subprocess.DEVNULL, stdout=self.log_file, stderr=subprocess.STDOUT,
            cwd=self.root, preexec_fn=die_with_parent)

    def _launch(self):
        self.ports = free_ports(('memcached',) + config.SERVERS)
        config.write_config(self.layout, self.ports, self.user, self.secret, self.workers)
        config.build_rings(self.layout, self.ports)
        memcached = [MEMCACHED, '-l', '127.0.0.1', '-p', str(self.ports['memcached']), '-U', '0',
                     '-m', '64', '-t', '1']
        if os.geteuid() == 0:
            memcached += ['-u', self.user]
        self._spawn('memcached', memcached)
        for server in config.SERVERS:
            self._spawn(server, [PYTHON, os.path.join(HERE, 'serve.py'), self.layout.swift_dir,
                                 self.layout.conf(server), f'{server}-server'])

    def _exited(self):
        return [name for name, p in self.children.items() if p.poll() is not None]

    def _ready(self):
        if not tcp_open(self.ports['memcached']):
            return False
        for server in config.SERVERS:
            if http_status(self.ports[server], '/healthcheck') != 200:
                return False
        status, body = sigv4probe.list_buckets(self.endpoint, self.access_key, self.secret, config.REGION)
        if status >= 500:
            return False
        if status != 200:
            raise RuntimeError(f'signed ListBuckets answered {status}: {body[:300]!r}')
        return True

    def _wait_ready(self):
        """Returns the servers that exited before all answered; raises when none answers in time."""
        deadline = time.monotonic() + READY_TIMEOUT
        while time.monotonic() < deadline:
            exited = self._exited()
            if exited:
                return exited
            try:
                if self._ready():
                    return []
            except (OSError, http.client.HTTPException):
                pass
            time.sleep(0.05)
        raise RuntimeError(f'Swift did not answer within {READY_TIMEOUT:.0f} s')

    def start(self):
        """Raises RuntimeError when the servers do not come up."""
        for attempt in range(1, PORT_ATTEMPTS + 1):
            self._launch()
            exited = self._wait_ready()
            if not exited:
                break
            # Most likely another program took one of the ports between choosing and binding.
            self._stop_children()
            log(f'attempt {attempt}: exited during startup: {", ".join(exited)}')
        else:
            raise RuntimeError('Swift did not start')
        write_env_file(self.env_file, {
            'BRISQUEL_TEST_ENDPOINT': self.endpoint,
            'BRISQUEL_TEST_REGION': config.REGION,
            'BRISQUEL_TEST_ACCESS_KEY': self.access_key,
            'BRISQUEL_TEST_SECRET_KEY': self.secret,
            'BRISQUEL_S3SERVER_AUTH_URL': f'{self.endpoint}/auth/v1.0',
            'BRISQUEL_S3SERVER_PID': os.getpid(),
            'BRISQUEL_S3SERVER_DIR': self.root,
        })
        log(f'ready at {self.endpoint} (directory {self.root})')

    def serve(self, stopping):
        while not stopping.is_set():
            exited = self._exited()
            if exited:
                log(f'stopped unexpectedly: {", ".join(exited)}')
                return 1
            stopping.wait(0.2)
        return 0

    def _stop_children(self):
        for p in self.children.values():
            if p.poll() is None:
                p.terminate()
        deadline = time.monotonic() + STOP_TIMEOUT
        for p in self.children.values():
            try:
                p.wait(max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.children = {}

    def close(self):
        self._stop_children()
        if read_env_file(self.env_file).get('BRISQUEL_S3SERVER_PID') == str(os.getpid()):
            os.remove(self.env_file)
        self.drain.close()
        remove_in_background(self.root)
        self.log_file.close()


def run(args):
    stopping = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stopping.set())
    server = Server(args.env, args.workers)
    try:
        server.start()
        return server.serve(stopping)
    except RuntimeError as e:
        log(str(e))
        return 1
    finally:
        server.close()
        log('stopped')


def external_endpoint():
    if os.environ.get('BRISQUEL_TEST_ENDPOINT'):
        log('BRISQUEL_TEST_ENDPOINT is set: the tests use that service, nothing to start or stop')
        return True
    return False


def is_supervisor(pid):
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as f:
            return b's3server.py' in f.read()
    except OSError:
        return False


def remove_in_background(root):
    """Deleting the objects of a big run takes longer than a stop may; the tree is moved out of
    the way at once and deleted by a process of its own."""
    if not os.path.isdir(root):
        return
    doomed = root + '.deleting'
    try:
        os.rename(root, doomed)
    except OSError:
        doomed = root
    subprocess.Popen(['rm', '-rf', '--', doomed], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True)


def print_log(path, lines=200):
    try:
        with open(path, errors='replace') as f:
            tail = f.readlines()[-lines:]
    except FileNotFoundError:
        return
    sys.stdout.write(f'--- last lines of {path} ---\n' + ''.join(tail) + '--- end of log ---\n')
    sys.stdout.flush()


def stop(args):
    if external_endpoint():
        return 0
    values = read_env_file(args.env)
    if not values:
        log(f'nothing to stop ({args.env} does not exist)')
        return 0
    pid = int(values.get('BRISQUEL_S3SERVER_PID', '0'))
    if pid > 0 and is_supervisor(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_TIMEOUT + 5
        while is_supervisor(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if is_supervisor(pid):
            log(f'supervisor {pid} did not stop; killing its process group')
            with contextlib.suppress(ProcessLookupError):
                os.killpg(pid, signal.SIGKILL)
    root = values.get('BRISQUEL_S3SERVER_DIR', '')
    if os.path.basename(root).startswith(DIR_PREFIX):
        remove_in_background(root)
    with contextlib.suppress(FileNotFoundError):
        os.remove(args.env)
    log('stopped')
    return 0


def start(args):
    if external_endpoint():
        return 0
    stop(args)  # a server left over from an interrupted run
    log_path = args.env + '.log'
    open(log_path, 'w').close()
    with open(log_path, 'a') as log_file:
        child = subprocess.Popen(
            [PYTHON, os.path.abspath(__file__), 'run', '--env', args.env, '--workers', str(args.workers)],
            stdin=subprocess.DEVNULL, stdout=log_file, stderr=subprocess.STDOUT, start_new_session=True)
    deadline = time.monotonic() + READY_TIMEOUT * PORT_ATTEMPTS + 10
    while time.monotonic() < deadline:
        if read_env_file(args.env).get('BRISQUEL_S3SERVER_PID') == str(child.pid):
            log(f'started; settings in {args.env}, logs in {log_path}')
            return 0
        if child.poll() is not None:
            log(f'failed to start (exit code {child.returncode})')
            print_log(log_path)
            return 1
        time.sleep(0.05)
    log('failed to start in time')
    os.killpg(child.pid, signal.SIGTERM)
    child.wait()
    print_log(log_path)
    return 1


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('command', choices=('run', 'start', 'stop'))
    parser.add_argument('--env', required=True, help='file that receives the endpoint and keys')
    parser.add_argument('--workers', type=int, default=0,
                        help='worker processes per Swift server (0: one process each)')
    args = parser.parse_args(argv[1:])
    args.env = os.path.abspath(args.env)
    return {'run': run, 'start': start, 'stop': stop}[args.command](args)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
