#pragma once

struct fuse_lowlevel_ops;

namespace brisquel {

// The calls that change files: create, open for writing, write, truncate and times, flush,
// release and fsync. A file opened for writing, or one not yet in the bucket, is read and
// written on its staged copy; closing or fsync'ing it sends it to the bucket. Open, read,
// release, getattr, lookup and unlink of files that are not staged go on to the calls already
// in ops: add these after them.
void addWriteCalls(fuse_lowlevel_ops &ops);

} // namespace brisquel
