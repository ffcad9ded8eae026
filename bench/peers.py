"""How each tool runs each workload: the command line and environment of one measured process.

Every tool starts from an empty environment (PATH, HOME, LANG and its own settings), so that
nothing of the calling shell (proxies, CA bundles, profiles) changes what it does. The peers run
with their defaults apart from what keeps them quiet; their keys go in files, never on the
command line.
"""

import os
import urllib.parse

import benchdata

# The workloads in the order of a round. 'figures' are this client's own in-process figures.
LIST_FLAT = 'list-flat'
LIST_FOLDER = 'list-folder'
UPLOAD_LARGE = 'upload-large'
UPLOAD_SINGLE = 'upload-single'
DOWNLOAD_LARGE = 'download-large'
UPLOAD_SMALL = 'upload-small-files'
DOWNLOAD_FOLDER = 'download-folder'
WORKLOADS = (LIST_FLAT, LIST_FOLDER, UPLOAD_LARGE, UPLOAD_SINGLE, DOWNLOAD_LARGE, UPLOAD_SMALL, DOWNLOAD_FOLDER)

OURS = 'brisquel'
# This client again with 4 parts in flight per multipart upload; it runs upload-large only, and
# its ratios are to the default of one part at a time.
OURS_4_IN_FLIGHT = 'brisquel-4'
TOOLS = (OURS, OURS_4_IN_FLIGHT, 'aws', 'rclone', 's3cmd', 'curl')

EMPTY_PAYLOAD_HASH = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'
PAGE = 1000
# Qt opens at most six connections per host; curl gets as many for the many small files.
CURL_PARALLEL = 6


def workload_label(workload, sizes):
    return {
        LIST_FLAT: f'list {sizes.listing:,} keys, flat',
        LIST_FOLDER: f'list {sizes.listing:,} keys, folder (delimiter /)',
        UPLOAD_LARGE: f'upload {benchdata.size_text(sizes.large)} (multipart for this client)',
        UPLOAD_SINGLE: f'upload {benchdata.size_text(sizes.single)} (single PUT for this client)',
        DOWNLOAD_LARGE: f'download {benchdata.size_text(sizes.large)}',
        UPLOAD_SMALL: f'upload {sizes.small_files:,} files of {benchdata.size_text(sizes.small_size)}',
        DOWNLOAD_FOLDER: f'download a folder of {sizes.folder_files:,} files',
    }[workload]


class Service:
    """The local server as the tools see it, and where their settings files go."""

    def __init__(self, settings, config_dir, home):
        self.endpoint = settings['BRISQUEL_TEST_ENDPOINT']
        self.region = settings['BRISQUEL_TEST_REGION']
        self.access_key = settings['BRISQUEL_TEST_ACCESS_KEY']
        self.secret_key = settings['BRISQUEL_TEST_SECRET_KEY']
        self.host = urllib.parse.urlsplit(self.endpoint).netloc
        self.config_dir = config_dir
        self.home = home
        self.rclone_config = os.path.join(config_dir, 'rclone.conf')
        self.s3cmd_config = os.path.join(config_dir, 's3cmd.cfg')
        self._write(self.rclone_config, f"""[bench]
type = s3
provider = Other
endpoint = {self.endpoint}
region = {self.region}
access_key_id = {self.access_key}
secret_access_key = {self.secret_key}
force_path_style = true
""")
        self._write(self.s3cmd_config, f"""[default]
access_key = {self.access_key}
secret_key = {self.secret_key}
host_base = {self.host}
host_bucket = {self.host}
bucket_location = {self.region}
use_https = False
signature_v2 = False
progress_meter = False
""")

    @staticmethod
    def _write(path, text):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write(text)

    def base_env(self):
        return {'PATH': '/usr/bin:/bin', 'HOME': self.home, 'LANG': 'C.UTF-8'}

    def object_url(self, bucket, key='', query=''):
        """A URL with the key pair in it, for curl's config files only (curl takes the access key
        from the URL's user part, where the colon of account:user survives percent-encoded)."""
        user = urllib.parse.quote(self.access_key, safe='') + ':' + urllib.parse.quote(self.secret_key, safe='')
        path = '/' + bucket + ('/' + urllib.parse.quote(key, safe='/-_.~') if key else '')
        return f'http://{user}@{self.host}{path}' + ('?' + query if query else '')

    def curl_config(self, name, lines):
        path = os.path.join(self.config_dir, name + '.curl')
        # --parallel draws its progress meter even when silent.
        common = ['silent', 'no-progress-meter', 'show-error', 'fail', f'aws-sigv4 = "aws:amz:{self.region}:s3"']
        self._write(path, '\n'.join(common + lines) + '\n')
        return path


def _quoted(value):
    return '"' + value.replace('\\', '\\\\').replace('"', '\\"') + '"'


class Commands:
    """Command lines of one round: keys carry the tool and the round so no tool meets another's
    objects (rclone would skip a file that is already there)."""

    def __init__(self, service, sizes, files, drivers):
        self.service = service
        self.sizes = sizes
        self.files = files        # dict: large, single, small_dir, download_to, folder_dir
        self.drivers = drivers    # dict: core, app

    def upload_key(self, workload, tool, round_):
        name = 'large.bin' if workload == UPLOAD_LARGE else 'single.bin'
        return f'up/{tool}/{round_}/{name}'

    def small_prefix(self, tool, round_):
        return f'small/{tool}/{round_}/'

    def folder_target(self, tool, round_):
        return os.path.join(os.path.dirname(self.files['folder_dir']), f'downloaded-folder-{tool}-{round_}')

    def command(self, workload, tool, round_):
        """(argv, env) of the measured process, or None when the tool has no way to do it."""
        return getattr(self, '_' + tool.replace('-', '_'))(workload, round_)

    # --- this client: the benchmark drivers

    def driver_env(self):
        """The environment of this client's drivers: the service and keys, and for the app driver
        the session bus and an offscreen display."""
        s = self.service
        return dict(s.base_env(), BRISQUEL_BENCH_ENDPOINT=s.endpoint, BRISQUEL_BENCH_REGION=s.region,
                    BRISQUEL_BENCH_ACCESS_KEY=s.access_key, BRISQUEL_BENCH_SECRET_KEY=s.secret_key,
                    **self.drivers.get('app_env', {}))

    def _brisquel(self, workload, round_):
        env = self.driver_env()
        core = self.drivers['core']
        data = benchdata.DATA_BUCKET
        if workload == LIST_FLAT:
            return [core, 'list', benchdata.LIST_BUCKET], env
        if workload == LIST_FOLDER:
            return [core, 'list', benchdata.LIST_BUCKET, '', '/'], env
        if workload == UPLOAD_LARGE:
            return [core, 'multipart', data, self.upload_key(workload, OURS, round_), self.files['large']], env
        if workload == UPLOAD_SINGLE:
            return [core, 'put', data, self.upload_key(workload, OURS, round_), self.files['single']], env
        if workload == DOWNLOAD_LARGE:
            return [core, 'get', data, benchdata.DOWNLOAD_KEY, self.files['download_to']], env
        if workload == UPLOAD_SMALL and self.drivers.get('app'):
            return [self.drivers['app'], 'enqueue', data, self.small_prefix(OURS, round_),
                    self.files['small_dir']], env
        if workload == DOWNLOAD_FOLDER and self.drivers.get('app'):
            return [self.drivers['app'], 'download', data, benchdata.FOLDER_PREFIX, self.folder_target(OURS, round_)], env
        return None

    def _brisquel_4(self, workload, round_):
        if workload != UPLOAD_LARGE:
            return None
        key = self.upload_key(workload, OURS_4_IN_FLIGHT, round_)
        return [self.drivers['core'], 'multipart', benchdata.DATA_BUCKET, key, self.files['large'], '4'], \
            self.driver_env()

    # --- AWS CLI

    def _aws(self, workload, round_):
        s = self.service
        env = dict(s.base_env(), AWS_ACCESS_KEY_ID=s.access_key, AWS_SECRET_ACCESS_KEY=s.secret_key,
                   AWS_DEFAULT_REGION=s.region, AWS_CONFIG_FILE='/dev/null', AWS_SHARED_CREDENTIALS_FILE='/dev/null',
                   AWS_EC2_METADATA_DISABLED='true', AWS_PAGER='')
        aws = ['/usr/bin/aws', '--endpoint-url', s.endpoint, 's3']
        data = f's3://{benchdata.DATA_BUCKET}/'
        quiet = ['--only-show-errors']
        if workload == LIST_FLAT:
            return aws + ['ls', '--recursive', '--page-size', str(PAGE), f's3://{benchdata.LIST_BUCKET}/'], env
        if workload == LIST_FOLDER:
            return aws + ['ls', '--page-size', str(PAGE), f's3://{benchdata.LIST_BUCKET}/'], env
        if workload in (UPLOAD_LARGE, UPLOAD_SINGLE):
            source = self.files['large' if workload == UPLOAD_LARGE else 'single']
            return aws + ['cp'] + quiet + [source, data + self.upload_key(workload, 'aws', round_)], env
        if workload == DOWNLOAD_LARGE:
            return aws + ['cp'] + quiet + [data + benchdata.DOWNLOAD_KEY, self.files['download_to']], env
        if workload == UPLOAD_SMALL:
            return aws + ['cp', '--recursive'] + quiet + [self.files['small_dir'],
                                                         data + self.small_prefix('aws', round_)], env
        if workload == DOWNLOAD_FOLDER:
            return aws + ['cp', '--recursive'] + quiet + [data + benchdata.FOLDER_PREFIX,
                                                         self.folder_target('aws', round_)], env
        return None

    # --- rclone

    def _rclone(self, workload, round_):
        s = self.service
        rclone = ['/usr/bin/rclone', '--config', s.rclone_config]
        data = f'bench:{benchdata.DATA_BUCKET}/'
        env = s.base_env()
        if workload == LIST_FLAT:
            return rclone + ['lsf', '--recursive', '--fast-list', f'bench:{benchdata.LIST_BUCKET}'], env
        if workload == LIST_FOLDER:
            return rclone + ['lsf', f'bench:{benchdata.LIST_BUCKET}'], env
        if workload in (UPLOAD_LARGE, UPLOAD_SINGLE):
            source = self.files['large' if workload == UPLOAD_LARGE else 'single']
            return rclone + ['copyto', source, data + self.upload_key(workload, 'rclone', round_)], env
        if workload == DOWNLOAD_LARGE:
            return rclone + ['copyto', data + benchdata.DOWNLOAD_KEY, self.files['download_to']], env
        if workload == UPLOAD_SMALL:
            return rclone + ['copy', self.files['small_dir'], data + self.small_prefix('rclone', round_)], env
        if workload == DOWNLOAD_FOLDER:
            return rclone + ['copy', data + benchdata.FOLDER_PREFIX, self.folder_target('rclone', round_)], env
        return None

    # --- s3cmd

    def _s3cmd(self, workload, round_):
        s = self.service
        s3cmd = ['/usr/bin/s3cmd', '--config', s.s3cmd_config]
        quiet = ["--quiet"]
        data = f's3://{benchdata.DATA_BUCKET}/'
        env = s.base_env()
        if workload == LIST_FLAT:
            return s3cmd + ['ls', '--recursive', f's3://{benchdata.LIST_BUCKET}/'], env
        if workload == LIST_FOLDER:
            return s3cmd + ['ls', f's3://{benchdata.LIST_BUCKET}/'], env
        if workload in (UPLOAD_LARGE, UPLOAD_SINGLE):
            source = self.files['large' if workload == UPLOAD_LARGE else 'single']
            return s3cmd + quiet + ['put', source, data + self.upload_key(workload, 's3cmd', round_)], env
        if workload == DOWNLOAD_LARGE:
            return s3cmd + quiet + ['get', '--force', data + benchdata.DOWNLOAD_KEY, self.files['download_to']], env
        if workload == UPLOAD_SMALL:
            return s3cmd + quiet + ['put', '--recursive', self.files['small_dir'] + '/',
                            data + self.small_prefix('s3cmd', round_)], env
        if workload == DOWNLOAD_FOLDER:
            return s3cmd + quiet + ['get', '--recursive', data + benchdata.FOLDER_PREFIX,
                                    self.folder_target('s3cmd', round_) + '/'], env
        return None

    # --- curl: the bare requests, signed by curl, with nothing around them

    def _curl(self, workload, round_):
        s = self.service
        name = f'{workload}-{round_}'
        if workload in (LIST_FLAT, LIST_FOLDER):
            lines = [f'header = "x-amz-content-sha256: {EMPTY_PAYLOAD_HASH}"']
            for query in self._listing_queries(workload == LIST_FOLDER):
                lines += [f'url = {_quoted(s.object_url(benchdata.LIST_BUCKET, query=query))}', 'output = "/dev/null"']
        elif workload in (UPLOAD_LARGE, UPLOAD_SINGLE):
            source = self.files['large' if workload == UPLOAD_LARGE else 'single']
            key = self.upload_key(workload, 'curl', round_)
            lines = ['header = "x-amz-content-sha256: UNSIGNED-PAYLOAD"', f'upload-file = {_quoted(source)}',
                     f'url = {_quoted(s.object_url(benchdata.DATA_BUCKET, key))}', 'output = "/dev/null"']
        elif workload == DOWNLOAD_LARGE:
            lines = [f'header = "x-amz-content-sha256: {EMPTY_PAYLOAD_HASH}"',
                     f'url = {_quoted(s.object_url(benchdata.DATA_BUCKET, benchdata.DOWNLOAD_KEY))}',
                     f'output = {_quoted(self.files["download_to"])}']
        elif workload == UPLOAD_SMALL:
            prefix = self.small_prefix('curl', round_)
            lines = ['parallel', f'parallel-max = {CURL_PARALLEL}', 'header = "x-amz-content-sha256: UNSIGNED-PAYLOAD"']
            for file_name in sorted(os.listdir(self.files['small_dir'])):
                lines += [f'upload-file = {_quoted(os.path.join(self.files["small_dir"], file_name))}',
                          f'url = {_quoted(s.object_url(benchdata.DATA_BUCKET, prefix + file_name))}',
                          'output = "/dev/null"']
        elif workload == DOWNLOAD_FOLDER:
            target = self.folder_target('curl', round_)
            lines = ['parallel', f'parallel-max = {CURL_PARALLEL}', 'create-dirs',
                     f'header = "x-amz-content-sha256: {EMPTY_PAYLOAD_HASH}"']
            for relative in benchdata.folder_files(self.sizes.folder_files):
                lines += [f'url = {_quoted(s.object_url(benchdata.DATA_BUCKET, benchdata.FOLDER_PREFIX + relative))}',
                          f'output = {_quoted(os.path.join(target, relative))}']
        else:
            return None
        return ['/usr/bin/curl', '--config', s.curl_config(name, lines)], s.base_env()

    def _listing_queries(self, folder):
        """One query per page. Without a page parser, curl starts each page after the last key of
        the one before (start-after), which costs the service the same as a continuation token.
        The items are in canonical order because curl 7.88 signs the query as written."""
        keys = benchdata.listing_keys(self.sizes.listing)
        queries = []
        for start in range(0, len(keys), PAGE):
            items = ([('delimiter', '/')] if folder else []) + [('list-type', '2'), ('max-keys', str(PAGE))]
            if start:
                items.append(('start-after', keys[start - 1]))
            queries.append('&'.join(f'{k}={urllib.parse.quote(v, safe="-_.~")}' for k, v in items))
        return queries
