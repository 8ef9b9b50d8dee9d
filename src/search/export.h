// The result list leaving the program: as plain text for the clipboard, and as a spreadsheet
// file (.xls) with one row per matched pair (group head, member).
#pragma once

#include <string>

#include "export/nativexls.h"
#include "search/results.h"

namespace vellamor {

// A "-" line before every group (wherever the colour changes, starting from colour 0), one full
// path per row, and a final "-" line; lines end in CR LF. "" for an empty list.
std::string ResultClipboardText(const TResultList& list);

// The sheet of list into xls (begun afresh): column widths, the header row, then for every
// member row the cells (its percent, head path, member path, head size, member size, head date,
// member date), an empty row before each group. Dates follow dateView as the list shows them
// (date and time for 2, else the date). Stops when the writer's row reaches its last row.
void BuildResultSheet(TNativeXLS& xls, const TResultList& list, int dateView);

// Writes the sheet of list to fileName; false when it could not be written whole, in which case
// a file already there is left as it was.
bool WriteResultSheet(const std::string& fileName, const TResultList& list, int dateView);
// The same for the process-wide result list and date view.
bool WriteResultSheet(const std::string& fileName);

} // namespace vellamor
