#pragma once

namespace brisquel::Background {

// Leaves the terminal: the caller returns at once with success and the drive goes on in a new
// session, its output in the log file under XDG_STATE_HOME. Call before Qt starts any thread.
// False, with the reason on stderr, when it cannot.
bool detach();

} // namespace brisquel::Background
