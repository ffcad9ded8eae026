#pragma once

struct fuse_lowlevel_ops;

namespace brisquel {

// Rename within the mount. A file is copied on the service and its old key deleted (a copy in
// parts above 5 GiB); a folder moves every key under it in batches; a file still staged moves
// with its staging entry and is uploaded under its new name. A file renamed over another
// replaces it, as an editor's save expects; a folder is never renamed over a non-empty one.
void addRenameCall(fuse_lowlevel_ops &ops);

} // namespace brisquel
