"""The restart-resume figure: this client's multipart upload of the large file is killed with
SIGKILL once half of its parts have started, then run again with the same progress file. The
figure is how many parts the second run sends that the first had already started; a resume from
the parts the service holds re-sends at most the one that was in flight."""

import os
import shutil
import signal
import subprocess
import time
import uuid

import benchdata

NAME = 'restart-resume'
RESENT_FIGURE = 'parts re-sent after a kill at 50 %'
RESUME_FIGURE = 'resumed upload, wall'
SMALLEST_PART = 32 * 1024 * 1024


def part_count(size):
    return -(-size // SMALLEST_PART)


def _parts_started(lines):
    return [int(line.split()[1]) for line in lines if line.startswith('part ')]


def measure(core, env, large_file, key, work, object_size, delete):
    """Returns {figure name: (unit, value)}; raises RuntimeError when a run does not do its work."""
    progress_dir = os.path.join(work, 'resume-progress')
    os.makedirs(progress_dir, exist_ok=True)
    upload_id = str(uuid.uuid4())
    argv = [core, 'resume', benchdata.DATA_BUCKET, key, large_file, progress_dir, upload_id]
    total = part_count(os.path.getsize(large_file))
    try:
        first = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        started_first = []
        for line in first.stdout:
            started_first += _parts_started([line])
            if len(set(started_first)) > total // 2:
                first.send_signal(signal.SIGKILL)
                break
        first.wait()
        if first.returncode != -signal.SIGKILL:
            raise RuntimeError(f'the first run ended with {first.returncode} before it was killed')

        began = time.monotonic()
        second = subprocess.run(argv, env=env, capture_output=True, text=True)
        wall = time.monotonic() - began
        if second.returncode != 0:
            raise RuntimeError(f'the resumed run exited with {second.returncode}: {second.stderr.strip()[-500:]}')
        size = object_size(key)
        if size != os.path.getsize(large_file):
            raise RuntimeError(f'the resumed upload left {key} with size {size}')
        if os.listdir(progress_dir):
            raise RuntimeError('the resumed upload left its progress file behind')
        resent = len(set(started_first) & set(_parts_started(second.stdout.splitlines())))
        return {RESENT_FIGURE: ('parts', resent), RESUME_FIGURE: ('s', wall)}
    finally:
        delete(key)
        shutil.rmtree(progress_dir, ignore_errors=True)
