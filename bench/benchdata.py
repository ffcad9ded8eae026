"""The data the benchmark works on: which keys the listing bucket holds and how large the
transfers are, in the full and the quick size."""

import hashlib
from dataclasses import dataclass

LIST_BUCKET = 'bench-list'
DATA_BUCKET = 'bench-data'
DOWNLOAD_KEY = 'download/large.bin'
FOLDER_PREFIX = 'folder/'

MiB = 1024 * 1024
GiB = 1024 * MiB

# A mix of kinds and of unpadded numbers, so that natural order and the kind column both matter.
STEMS = (('IMG_', 'jpg', 'image/jpeg'), ('report ', 'pdf', 'application/pdf'), ('notes-', 'txt', 'text/plain'),
         ('clip', 'mp4', 'video/mp4'), ('data_', 'csv', 'text/csv'), ('backup-', 'zip', 'application/zip'))
FIRST_DATE = 1_700_000_000.0


@dataclass(frozen=True)
class Sizes:
    listing: int       # entries in the listing bucket
    large: int         # bytes of the multipart upload and of the download
    single: int        # bytes of the single-PUT upload
    small_files: int   # how many small files go up at once
    small_size: int    # bytes of each small file
    names: int         # names sorted by the natural-order figure
    folder_files: int  # files of the folder that is downloaded whole
    commits: int       # transactions of 100 inserts each in the drive's sqlite database


FULL = Sizes(listing=100_000, large=GiB, single=64 * MiB, small_files=10_000, small_size=4096, names=100_000,
             folder_files=1000, commits=200)
QUICK = Sizes(listing=10_000, large=128 * MiB, single=16 * MiB, small_files=100, small_size=4096, names=100_000,
              folder_files=100, commits=20)


def folder_files(count):
    """The relative paths of the downloaded folder's files: three levels, ten folders wide."""
    return [f'd{n % 10}/e{n // 10 % 10}/file-{n}.bin' for n in range(1, count + 1)]


def listing_entry(n):
    """Entry n (from 1) of the listing bucket: its key and what a listing reports for it."""
    stem, extension, content_type = STEMS[n % len(STEMS)]
    key = f'{stem}{n}.{extension}'
    return key, {
        'size': (n * 2654435761) % 50_000_000,
        'content_type': content_type,
        'etag': hashlib.md5(key.encode()).hexdigest(),
        'created': FIRST_DATE + n * 311.0,
    }


def listing_keys(count):
    """The listing bucket's keys in the order the service lists them (by UTF-8 bytes)."""
    return sorted((listing_entry(n)[0] for n in range(1, count + 1)), key=lambda k: k.encode())


def size_text(size):
    for unit, factor in (('GiB', GiB), ('MiB', MiB), ('KiB', 1024)):
        if size >= factor and size % factor == 0:
            return f'{size // factor} {unit}'
    return f'{size} B'
