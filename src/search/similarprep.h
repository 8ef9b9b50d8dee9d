// What the similar pass reads ahead of its pair loop, once per file on the reader threads: the
// content sketch, the bytes of small files and, for images, the fingerprint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/contentsketch.h"
#include "image/imagecompare.h"
#include "search/passtools.h"

namespace vellamor {

// Files of at most this size stay in memory for the pass, the smallest first, up to the budget:
// their comparisons then need no open and no read.
inline constexpr std::int64_t kKeepFileLimit = 64 * 1024;
inline constexpr std::int64_t kKeepBudget = std::int64_t{64} << 20;
// Pictures decoded between two writes into the fingerprint store.
inline constexpr std::size_t kFingerprintBatch = 32;

struct SimilarFacts {
  std::vector<std::string> sketches; // per entry; "" = none (not read, unreadable, too small)
  std::vector<SketchView> views;     // the sketches, parsed
  std::vector<std::string> bytes;    // the contents of small files; "" = not kept
  std::vector<FingerprintSummary> pictures; // images: the block ranges of each fingerprint
  bool Sketched(int i) const { return views[static_cast<std::size_t>(i)].Valid(); }
  bool Kept(int i) const { return !bytes[static_cast<std::size_t>(i)].empty(); }
};

// Reads the entries marked in wanted, on the reader threads. For images each is also decoded and
// fingerprinted; the fingerprints go into the run's store in list order, batch by batch, so ids
// do not depend on timing. Progress runs from 0 to the number of wanted entries, and the status
// log counts the files read. False when the run was stopped (its status says why).
bool PrepareSimilar(const PassList& list, const std::vector<char>& wanted, bool images,
                    PassRun& run, SimilarFacts& facts);

} // namespace vellamor
