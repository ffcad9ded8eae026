"""The drive side by side with s3fs and `rclone mount --vfs-cache-mode full`: each tool mounts the
same bucket of the same server, and ordinary programs (ls, find, cmp, cp, tar) work on the mount.

Wall time is the program's, up to the object being in the bucket for writes. CPU time and peak
memory are the mounting process's (from /proc), since that is where a drive does its work.
Every workload starts on a fresh mount with empty caches, except the cached read, which reads
the file a second time on the mount of a first, unmeasured read.
"""

import functools
import hashlib
import os
import shutil
import signal
import subprocess
import time

import benchdata

LS_SMALL = 'drive-ls-small'
LS_LARGE = 'drive-ls-large'
FIND = 'drive-find'
READ_COLD = 'drive-read-cold'
READ_CACHED = 'drive-read-cached'
WRITE_LARGE = 'drive-write-large'
TAR_SMALL = 'drive-tar-small'
SQLITE = 'drive-sqlite'
WORKLOADS = (LS_SMALL, LS_LARGE, FIND, READ_COLD, READ_CACHED, WRITE_LARGE, TAR_SMALL, SQLITE)
WRITES = (WRITE_LARGE, TAR_SMALL, SQLITE)

OURS = 'brisquel-drive'
TOOLS = (OURS, 's3fs', 'rclone-mount')

SMALL_LIST_BUCKET = 'bench-list-small'
TREE_BUCKET = 'bench-tree'
PEAK_MIB_LIMIT = 128
TAR_FILES = 1000
ROWS_PER_COMMIT = 100
IN_BUCKET_TIMEOUT_S = 900
TICKS = os.sysconf('SC_CLK_TCK')


def small_listing(sizes):
    return sizes.listing // 10


def tree_files(sizes):
    return sizes.listing // 10


def workload_label(workload, sizes):
    return {
        LS_SMALL: f'drive: ls -l of {small_listing(sizes):,} entries',
        LS_LARGE: f'drive: ls -l of {sizes.listing:,} entries',
        FIND: f'drive: find over {tree_files(sizes):,} files',
        READ_COLD: f'drive: read {benchdata.size_text(sizes.large)}, cold',
        READ_CACHED: f'drive: read {benchdata.size_text(sizes.large)}, cached',
        WRITE_LARGE: f'drive: write {benchdata.size_text(sizes.large)}, until uploaded',
        TAR_SMALL: f'drive: tar x of {TAR_FILES:,} files, until uploaded',
        SQLITE: f'drive: sqlite, {sizes.commits * ROWS_PER_COMMIT:,} inserts in {sizes.commits} commits',
    }[workload]


def bucket_of(workload):
    return {LS_SMALL: SMALL_LIST_BUCKET, LS_LARGE: benchdata.LIST_BUCKET, FIND: TREE_BUCKET}.get(
        workload, benchdata.DATA_BUCKET)


class Failure(Exception):
    pass


def _mounted(path):
    with open('/proc/self/mounts') as f:
        return any(line.split(' ')[1] == path for line in f)


def _file_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def _process_figures(pid):
    """(CPU seconds, peak MiB) of a running process."""
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    with open(f'/proc/{pid}/status') as f:
        peak_kib = next(int(line.split()[1]) for line in f if line.startswith('VmHWM:'))
    return cpu, peak_kib / 1024


class Mount:
    """One tool's mount of one bucket, started fresh with empty caches."""

    def __init__(self, tool, bucket, work, service, drivers, connections):
        self.tool = tool
        self.path = os.path.join(work, 'mnt', tool)
        self.cache = os.path.join(work, 'drive-cache', tool)
        self.log = open(os.path.join(work, 'out', f'mount-{tool}-{bucket}.log'), 'ab')
        shutil.rmtree(self.cache, ignore_errors=True)
        os.makedirs(self.path, exist_ok=True)
        os.makedirs(self.cache)
        argv, env = self._command(tool, bucket, service, drivers, connections)
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while not _mounted(self.path):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise Failure(f'{tool} did not mount {bucket} (see {self.log.name})')
            time.sleep(0.05)

    def _command(self, tool, bucket, service, drivers, connections):
        env = service.base_env()
        if tool == OURS:
            env = dict(drivers['app_env'], PATH=env['PATH'], HOME=env['HOME'], LANG=env['LANG'],
                       XDG_CACHE_HOME=self.cache)
            return [drivers['drive'], '--foreground', '--mount', self.path, '--connection', connections[bucket]], env
        if tool == 's3fs':
            env = dict(env, AWSACCESSKEYID=service.access_key, AWSSECRETACCESSKEY=service.secret_key)
            return ['/usr/bin/s3fs', bucket, self.path, '-f', '-o', f'url={service.endpoint}',
                    '-o', 'use_path_request_style', '-o', f'endpoint={service.region}'], env
        # Without --vfs-write-back, rclone would hold every written file back 5 s before its upload.
        return ['/usr/bin/rclone', '--config', service.rclone_config, 'mount', f'bench:{bucket}', self.path,
                '--vfs-cache-mode', 'full', '--vfs-write-back', '0s', '--cache-dir', self.cache], env

    def figures(self):
        return _process_figures(self.process.pid)

    def close(self):
        if _mounted(self.path):
            subprocess.run(['fusermount3', '-u', self.path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(30)
        except (subprocess.TimeoutExpired, ProcessLookupError):
            self.process.kill()
            self.process.wait()
        if _mounted(self.path):
            subprocess.run(['fusermount3', '-u', '-z', self.path])
        self.log.close()


class DriveBench:
    def __init__(self, work, service, sizes, data, drivers, row_type, tools):
        self.work = work
        self.service = service
        self.sizes = sizes
        self.data = data
        self.drivers = drivers
        self.row_type = row_type
        self.tools = tools
        self.connections = {}  # bucket -> UUID of this client's saved connection
        self.samples = {}
        self.failures = {}
        self.tarball = os.path.join(work, 'files', 'small-files.tar')
        self.inserts = os.path.join(work, 'files', 'inserts.sql')
        self.writes = 0  # each write goes to keys of its own
        self.program_wall = 0.0  # of the last write, up to the end of its program

    def prepare(self, fill_listing):
        for bucket, count, layout in ((SMALL_LIST_BUCKET, small_listing(self.sizes), 'flat'),
                                      (TREE_BUCKET, tree_files(self.sizes), 'tree')):
            status, _, body = self.data.request('PUT', '/' + bucket)
            if status != 200:
                raise Failure(f'creating bucket {bucket} answered {status}: {body[:300]!r}')
            fill_listing(bucket, count, layout)
        self._make_tarball()
        self._make_inserts()
        env = dict(self.drivers['app_env'], PATH='/usr/bin:/bin', HOME=self.service.home, LANG='C.UTF-8',
                   BRISQUEL_BENCH_ENDPOINT=self.service.endpoint, BRISQUEL_BENCH_REGION=self.service.region,
                   BRISQUEL_BENCH_ACCESS_KEY=self.service.access_key,
                   BRISQUEL_BENCH_SECRET_KEY=self.service.secret_key)
        for bucket in (SMALL_LIST_BUCKET, benchdata.LIST_BUCKET, TREE_BUCKET, benchdata.DATA_BUCKET):
            saved = subprocess.run([self.drivers['app'], 'save-connection', bucket], env=env, capture_output=True,
                                   text=True, check=True)
            self.connections[bucket] = saved.stdout.strip()

    def _make_tarball(self):
        source = os.path.join(self.work, 'files', 'tar-source')
        for relative in benchdata.folder_files(TAR_FILES):
            path = os.path.join(source, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(os.urandom(self.sizes.small_size))
        subprocess.run(['tar', '-c', '-f', self.tarball, '-C', source, '.'], check=True)

    def _make_inserts(self):
        """The sqlite script: every commit synced to the disk, as a careful application asks."""
        with open(self.inserts, 'w') as f:
            f.write('PRAGMA synchronous=FULL;\n'
                    'CREATE TABLE entries(id INTEGER PRIMARY KEY, name TEXT, payload BLOB);\n')
            for commit in range(self.sizes.commits):
                f.write('BEGIN;\n')
                for row in range(ROWS_PER_COMMIT):
                    f.write(f"INSERT INTO entries(name, payload) VALUES ('entry {commit}.{row}', randomblob(64));\n")
                f.write('COMMIT;\n')

    def _database_arrived(self, key, local):
        """Whether the bucket holds the database as the mount shows it once sqlite3 ended, by its
        size and MD5 (the ETag of a single PUT), or byte for byte when it went up in parts."""
        status, headers, _ = self.data.request('HEAD', f'/{benchdata.DATA_BUCKET}/{key}')
        if status != 200 or int(headers.get('content-length', -1)) != len(local):
            return False
        etag = headers.get('etag', '').strip('"')
        if '-' not in etag:
            return etag == hashlib.md5(local).hexdigest()
        status, _, body = self.data.request('GET', f'/{benchdata.DATA_BUCKET}/{key}')
        return status == 200 and body == local

    def _check_database(self, key):
        """Fails unless the uploaded database is sound and holds every row."""
        status, _, body = self.data.request('GET', f'/{benchdata.DATA_BUCKET}/{key}')
        copy = os.path.join(self.work, 'files', 'downloaded.db')
        with open(copy, 'wb') as f:
            f.write(body)
        checked = subprocess.run(['sqlite3', copy, 'PRAGMA integrity_check; SELECT count(*) FROM entries;'],
                                 capture_output=True, text=True)
        os.remove(copy)
        expected = f'ok\n{self.sizes.commits * ROWS_PER_COMMIT}\n'
        if status != 200 or checked.stdout != expected:
            raise Failure(f'the uploaded database is not what was written: {checked.stdout!r} {checked.stderr!r}')

    def _until_in_bucket(self, arrived, what):
        deadline = time.monotonic() + IN_BUCKET_TIMEOUT_S
        while not arrived():
            if time.monotonic() > deadline:
                raise Failure(f'{what} was not in the bucket after {IN_BUCKET_TIMEOUT_S} s')
            time.sleep(0.05)

    def _written(self, workload, mount):
        """Runs the writing program on the mount; returns the wall time until the bucket holds it all."""
        self.writes += 1
        name = f'written-{mount.tool}-{self.writes}'
        out = os.path.join(self.work, 'out', f'{workload}.out')
        given = os.devnull
        if workload == WRITE_LARGE:
            key = name + '.bin'
            argv = ['cp', self.data.files['large'], os.path.join(mount.path, key)]
            arrived = lambda: self.data.object_size(key) == self.sizes.large  # noqa: E731
        elif workload == SQLITE:
            key = name + '.db'
            argv = ['sqlite3', os.path.join(mount.path, key)]
            given = self.inserts
            final = functools.cache(lambda: _file_bytes(os.path.join(mount.path, key)))
            arrived = lambda: self._database_arrived(key, final())  # noqa: E731
        else:
            os.mkdir(os.path.join(mount.path, name))
            argv = ['tar', '-x', '-f', self.tarball, '-C', os.path.join(mount.path, name)]
            arrived = lambda: self.data.count_keys(name + '/', folder_markers=False) == TAR_FILES  # noqa: E731
        start = time.monotonic()
        with open(given, 'rb') as stdin, open(out, 'wb') as f:
            result = subprocess.run(argv, stdin=stdin, stdout=f, stderr=subprocess.STDOUT)
        self.program_wall = time.monotonic() - start
        if result.returncode != 0:
            raise Failure(f'{argv[0]} exited with {result.returncode}: {open(out, "rb").read()[-300:]!r}')
        self._until_in_bucket(arrived, ' '.join(argv))
        wall = time.monotonic() - start
        if workload == SQLITE:
            self._check_database(key)
        if workload in (WRITE_LARGE, SQLITE):
            self.data.delete(key)
        return wall

    def _measured(self, workload, mount):
        """Runs the workload's program on the mount; returns its wall time."""
        if workload in WRITES:
            return self._written(workload, mount)
        out = os.path.join(self.work, 'out', f'{workload}.out')
        large = os.path.join(mount.path, benchdata.DOWNLOAD_KEY)
        if workload in (LS_SMALL, LS_LARGE):
            argv, expected = ['ls', '-l', mount.path], small_listing(self.sizes) if workload == LS_SMALL \
                else self.sizes.listing
        elif workload == FIND:
            argv, expected = ['find', mount.path, '-type', 'f'], tree_files(self.sizes)
        else:
            argv, expected = ['cmp', large, self.data.files['large']], None
        if workload == READ_CACHED:
            subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        start = time.monotonic()
        with open(out, 'wb') as f:
            result = subprocess.run(argv, stdout=f, stderr=subprocess.STDOUT)
        wall = time.monotonic() - start
        if result.returncode != 0:
            raise Failure(f'{argv[0]} exited with {result.returncode}: {open(out, "rb").read()[-300:]!r}')
        if expected is not None:
            with open(out, 'rb') as f:
                count = sum(1 for line in f if not line.startswith(b'total '))
            if count != expected:
                raise Failure(f'{argv[0]} showed {count} entries instead of {expected}')
        return wall

    def run_one(self, workload, tool, log):
        try:
            mount = Mount(tool, bucket_of(workload), self.work, self.service, self.drivers, self.connections)
        except Failure as failure:
            self.failures[(workload, tool)] = str(failure)
            log(f'FAILED {workload}-{tool}: {failure}')
            return
        try:
            cpu_before, _ = mount.figures()
            wall = self._measured(workload, mount)
            cpu_after, peak = mount.figures()
        except (Failure, OSError, subprocess.CalledProcessError) as failure:
            self.failures[(workload, tool)] = str(failure).splitlines()[0]
            log(f'FAILED {workload}-{tool}: {failure}')
            return
        finally:
            mount.close()
        self.samples.setdefault((workload, tool), []).append((wall, cpu_after - cpu_before, peak))
        program = f' ({self.program_wall:.2f} s until the program ended)' if workload in WRITES else ''
        log(f'{workload}-{tool}: {wall:.2f} s wall{program}, {cpu_after - cpu_before:.2f} s CPU, {peak:.1f} MiB')

    def run_round(self, round_, workloads, log):
        order = self.tools[(round_ - 1) % len(self.tools):] + self.tools[:(round_ - 1) % len(self.tools)]
        for workload in workloads:
            for tool in order:
                self.run_one(workload, tool, log)

    def rows(self, median):
        return [self.row_type(workload, tool, median(s[0] for s in samples), median(s[1] for s in samples),
                              median(s[2] for s in samples), len(samples))
                for (workload, tool), samples in self.samples.items()]


def targets(report, target_type, own_rows):
    """The drive's targets: ahead of both peers everywhere, listing and cold read close to this
    client's own listing and download, and a small drive process."""
    import peers
    found = []
    for workload in WORKLOADS:
        ours = report.by_key.get((workload, OURS))
        others = [report.by_key[(workload, t)] for t in TOOLS[1:] if (workload, t) in report.by_key]
        if ours and others:
            fastest = min(others, key=lambda r: r.wall_s)
            found.append(target_type(f'{workload_label(workload, report.sizes)}: ahead of both peers',
                                     ours.wall_s < fastest.wall_s,
                                     f'{ours.wall_s:.2f} s vs {fastest.tool} {fastest.wall_s:.2f} s'))
        if ours:
            found.append(target_type(f'{workload_label(workload, report.sizes)}: drive peak memory under '
                                     f'{PEAK_MIB_LIMIT} MiB', ours.rss_mib < PEAK_MIB_LIMIT, f'{ours.rss_mib:.1f} MiB'))
    for workload, own in ((LS_LARGE, peers.LIST_FLAT), (READ_COLD, peers.DOWNLOAD_LARGE)):
        ours, base = report.by_key.get((workload, OURS)), own_rows.get(own)
        if ours and base:
            found.append(target_type(f'{workload_label(workload, report.sizes)}: within 1.2× of this client\'s '
                                     f'own {own}', ours.wall_s <= 1.2 * base.wall_s,
                                     f'{ours.wall_s:.2f} s vs {base.wall_s:.2f} s ({ours.wall_s / base.wall_s:.2f}×)'))
    return found
