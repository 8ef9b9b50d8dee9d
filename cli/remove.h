// The removal of vellamor-cli (--select, --remove, --apply): the window's selection, guard,
// deletion lock and delete confirmation over the result list, without a window.
#pragma once

#include <vector>

#include "cli/cli.h"

namespace vellamor::cli {

class TerminalFrontEnd;

// For a result read with --apply: whether its base folders let files be removed. A base that
// touches a system or programs folder shows the deletion lock's warning and refuses, unless
// --unlock lifted the lock and the question to go on is answered Yes.
bool RemovalAllowedForResult(const Options& options, TerminalFrontEnd& frontEnd);

// Marks the rows (the automatic selection with --select auto, then every "remove" of marks,
// indexed by result row, -1 for none) and sets each output row's remove mark. With --remove:
// the guard (a group that would lose every file refuses the whole run), the delete
// confirmation (asked on the terminal; without one only --yes confirms), then the deletion run
// (with --dry-run every check but nothing removed, and "would remove: PATH" on stderr). Each
// output row that the run tried gets its removal word. Answers the exit status: 0, 1 (guard,
// not confirmed) or 3 (files that could not be removed).
int SelectAndRemove(const Options& options, TerminalFrontEnd& frontEnd,
                    const std::vector<int>& marks, std::vector<ResultRow>& rows);

} // namespace vellamor::cli
