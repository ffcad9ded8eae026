#pragma once

struct fuse_lowlevel_ops;

namespace brisquel {

// mkdir, rmdir and unlink on the bucket, and refusals of links, which a bucket cannot hold; each
// change drops the listings it makes stale.
void addNamespaceCalls(fuse_lowlevel_ops &ops);

} // namespace brisquel
