// The pair passes as the plain loop over every pair (each base against every later ungrouped
// file, cheapest tests first), with the rule that a file reached through several entries takes
// part only through its first one. The fast passes must give exactly its groups, values, counts
// and limit stops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/filecompare.h"
#include "image/imagecompare.h"
#include "search/filesearch.h"
#include "search/passes.h"

namespace vellamor::testing {

inline bool PlainSameFile(const TCandidateRec* a, const TCandidateRec* b) {
  return (a->Device != 0 || a->Inode != 0) && a->Device == b->Device && a->Inode == b->Inode;
}

// For every entry: an earlier entry of the list is the same file (such an entry takes no part).
inline std::vector<bool> PlainRepeats(const TCandidateList& list) {
  std::vector<bool> repeat(static_cast<std::size_t>(list.Count()), false);
  for (int j = 0; j < list.Count(); ++j) {
    for (int k = 0; k < j && !repeat[j]; ++k) {
      const TCandidateRec* a = list.Record(k);
      const TCandidateRec* b = list.Record(j);
      repeat[j] = a != nullptr && b != nullptr && PlainSameFile(a, b);
    }
  }
  return repeat;
}

// Accepts candidate c into base i's group; true when the limit is reached.
inline bool PlainAccept(const TSeekOptionsRec& o, int i, TCandidateRec* base, TCandidateRec* c,
                        int value, PassResult& result) {
  ++result.count;
  c->Group = i;
  c->MatchPercent = static_cast<std::uint8_t>(value);
  if (base->Group < 0) {
    base->Group = i;
    base->MatchPercent = 100;
  }
  if (o.MaxFiles > 0 && result.count >= o.MaxFiles) {
    result.status = PassStatus::LimitReached;
    return true;
  }
  return false;
}

// What the pass decided about one pair: skip the candidate, give up the base (it cannot be
// read), or take the candidate into the base's group with its value.
struct PlainPairVerdict {
  enum Kind { kSkip, kGiveUpBase, kAccept } kind = kSkip;
  int value = 0;
};

// The loop both passes share: every base that is not yet grouped, not known unreadable and the
// first entry of its file, against every later ungrouped candidate in a folder relation the
// options allow (with a certain file only that file is a base); comparePair decides each pair.
// Answers the number of files taken into groups and whether the limit stopped the loop.
template <typename ComparePair>
PassResult PlainPairLoop(const TSeekOptionsRec& o, ComparePair comparePair) {
  TCandidateList& list = *FileSearch().CandidateList;
  const int n = list.Count();
  const int last = o.CertainFile.empty() ? n - 2 : std::min(0, n - 2);
  const std::vector<bool> repeat = PlainRepeats(list);
  PassResult result;
  for (int i = 0; i <= last; ++i) {
    TCandidateRec* base = list.Record(i);
    if (base == nullptr || base->Group >= 0 || base->Checksum == -1 || repeat[i]) {
      continue;
    }
    const std::string bp = CandidatePath(i);
    for (int j = i + 1; j < n; ++j) {
      TCandidateRec* c = list.Record(j);
      if (c == nullptr || c->Group >= 0 || repeat[j]) continue;
      const std::string cp = CandidatePath(j);
      if (!FolderRelationOk(bp, cp, o.FolderMode)) continue;
      const PlainPairVerdict verdict = comparePair(base, bp, c, cp);
      if (verdict.kind == PlainPairVerdict::kGiveUpBase) break;
      if (verdict.kind == PlainPairVerdict::kSkip) continue;
      if (PlainAccept(o, i, base, c, verdict.value, result)) return result;
    }
  }
  return result;
}

inline PassResult PlainExactPass(const TSeekOptionsRec& o) {
  const auto comparePair = [&](TCandidateRec* base, const std::string& bp, TCandidateRec* c,
                               const std::string& cp) -> PlainPairVerdict {
    int value = 0;
    if (o.CompareNames) {
      if (!NamesMatch(bp, cp, o.SimilarNames, o.DifferentExts)) return {};
      value = 1;
    }
    if (o.CompareContents) {
      if (c->Size != base->Size) return {};
      if (base->Checksum == 0) base->Checksum = HeadChecksum(bp);
      if (base->Checksum == -1) return {PlainPairVerdict::kGiveUpBase};
      if (c->Checksum == 0) c->Checksum = HeadChecksum(cp);
      if (c->Checksum == -1 || c->Checksum != base->Checksum) return {};
      if (!FilesIdentical(bp, cp)) return {};
      value = 100;
    }
    if (!o.CompareNames && !o.CompareContents) return {};
    return {PlainPairVerdict::kAccept, value};
  };
  return PlainPairLoop(o, comparePair);
}

inline PassResult PlainSimilarPass(const TSeekOptionsRec& o, bool includeIdentical) {
  const auto comparePair = [&](TCandidateRec* base, const std::string& bp, TCandidateRec* c,
                               const std::string& cp) -> PlainPairVerdict {
    if (o.CompareNames && !NamesMatch(bp, cp, o.SimilarNames, o.DifferentExts)) return {};
    if (!o.CompareImages && SizeRatio(base->Size, c->Size) < o.Percent) return {};
    if (base->Checksum == -1) return {PlainPairVerdict::kGiveUpBase};
    if (c->Checksum == -1) return {};
    int value = -1;
    bool byContent = true;
    if (o.CompareImages) {
      if (base->FingerprintId == 0) base->FingerprintId = FingerprintFile(bp);
      if (c->FingerprintId == 0) c->FingerprintId = FingerprintFile(cp);
      const int r = CompareFingerprints(base->FingerprintId, c->FingerprintId, o.Percent >= 95);
      if (r > 0 && r < o.Percent) return {};
      if (r > 0) {
        value = r;
        byContent = false;
      }
    }
    if (byContent) {
      std::uint8_t which = 0;
      const int s = ContentSimilarity(bp, cp, which);
      if (s < o.Percent) {
        if (which == kFirstFileFailed) base->Checksum = -1;
        if (which == kSecondFileFailed) c->Checksum = -1;
        return {};
      }
      value = s;
    }
    if (value == 100 && base->Size == c->Size && !includeIdentical && FilesIdentical(bp, cp)) {
      return {};
    }
    return {PlainPairVerdict::kAccept, value};
  };
  return PlainPairLoop(o, comparePair);
}

} // namespace vellamor::testing
