// Entries of the candidate list that may be one file seen twice beyond equal device and inode:
// a file seen through an overlay mount and in the layer folder that holds it.
#pragma once

#include <string>
#include <vector>

#include "platform/mounts.h"
#include "search/filesearch.h"

namespace vellamor {

// Marks in repeat (sized to count when it is empty) every entry that may be the same file as
// an earlier one, the first entry of each such set staying unmarked. Beyond equal device and
// inode, an overlay mount and its layer folders count as one source: a file seen in the mount
// is the same file as the file at the same place below the mount's root in any of its layer
// folders, and, when all layers lie on one file system, as the file of that file system with
// the inode the mount reports. The names are full paths after root. Nothing happens without
// overlay mounts.
void MarkOverlayRepeats(const TCandidateList::Entry* entries, int count, const std::string& root,
                        const std::vector<OverlayMount>& overlays, std::vector<bool>& repeat);
// The same with the overlay mounts of the running system.
void MarkOverlayRepeats(const TCandidateList::Entry* entries, int count, const std::string& root,
                        std::vector<bool>& repeat);

} // namespace vellamor
