// The priority of the searching thread: idle CPU and I/O class while a search runs in the
// background of the user's other work, normal otherwise.
#pragma once

namespace vellamor {

// Lowers the calling thread to the idle scheduling class and the idle I/O class (low = true),
// or asks for the normal classes again (where the system allows it; otherwise it stays low).
// False when the system refused.
bool SetLowPriority(bool low);

} // namespace vellamor
