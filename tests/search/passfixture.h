// Candidate lists made straight from files for the pass tests, copies of them, and a snapshot
// of what a pass decided (count, status, each entry's group and value).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "search/filesearch.h"
#include "search/passes.h"
#include "support/bmpwriter.h"

namespace vellamor::testing {

// A record as the walk makes it for path (a Placeholder when path is no regular file).
inline TCandidateRec* RecordFor(const std::string& path) {
  TCandidateRec* r = NewCandidateRec();
  r->Group = -1;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    r->Placeholder = 1;
    return r;
  }
  r->Size = static_cast<std::int64_t>(st.st_size);
  r->Device = st.st_dev;
  r->Inode = st.st_ino;
  return r;
}

// A fresh candidate list of the files (full paths, in this order), named relative to
// CommonRoot as the walk names them.
inline void ListFiles(const std::vector<std::string>& paths) {
  ResetCandidateList();
  auto& list = *FileSearch().CandidateList;
  const std::string& root = FileSearch().CommonRoot;
  for (const auto& path : paths)
    list.Add(std::string_view(path).substr(root.size()), RecordFor(path));
}

// A BMP of w x h pixels from a seed, with extra bytes appended after the pixels (the picture
// stays the same, the file grows).
inline std::string Bmp(int w, int h, unsigned seed, std::size_t extra = 0) {
  const auto pixel = [seed](int x, int y) {
    const unsigned v = (x * 7 + y * 13 + seed * 31 + (x * y) % (seed + 3)) & 0xFF;
    return Bgr{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v + 40),
               static_cast<std::uint8_t>(v + 80)};
  };
  return Bmp24(w, h, pixel, std::string(extra, '\x7f'));
}

inline std::unique_ptr<TCandidateList> CloneList(const TCandidateList& list) {
  auto copy = std::make_unique<TCandidateList>();
  for (const auto& e : list) {
    TCandidateRec* r = nullptr;
    if (e.record != nullptr) {
      r = NewCandidateRec();
      *r = *e.record;
    }
    copy->Add(e.name(), r);
  }
  return copy;
}

struct PassOutcome {
  int count = 0;
  PassStatus status = PassStatus::Completed;
  std::vector<int> group;
  std::vector<int> percent;
  bool operator==(const PassOutcome&) const = default;
};

inline PassOutcome Snapshot(const TCandidateList& list, PassResult result) {
  PassOutcome o;
  o.count = result.count;
  o.status = result.status;
  for (const auto& e : list) {
    o.group.push_back(e.record ? e.record->Group : -2);
    o.percent.push_back(e.record ? e.record->MatchPercent : -2);
  }
  return o;
}

inline std::string Describe(const TCandidateList& list, const PassOutcome& o) {
  std::ostringstream out;
  out << "count " << o.count << " status " << int(o.status) << "\n";
  for (int i = 0; i < list.Count(); ++i)
    out << "  " << i << " " << list.Name(i) << " -> " << o.group[i] << " (" << o.percent[i]
        << ")\n";
  return out.str();
}

inline std::string DescribeOptions(const TSeekOptionsRec& o, bool incl) {
  std::ostringstream out;
  out << "contents " << o.CompareContents << " images " << o.CompareImages << " percent "
      << int(o.Percent) << " names " << o.CompareNames << " similar " << o.SimilarNames << " exts "
      << o.DifferentExts << " mode " << int(o.FolderMode) << " certain '" << o.CertainFile
      << "' max " << o.MaxFiles << " incl " << incl;
  return out.str();
}

// The groups of the current list as (head name, [member name, percent]...) text, for tests
// that state expected groups.
inline std::string GroupsText() {
  const auto& list = *FileSearch().CandidateList;
  std::ostringstream out;
  for (int i = 0; i < list.Count(); ++i) {
    const TCandidateRec* head = list.Record(i);
    if (head == nullptr || head->Group != i) continue;
    out << "[" << list.Name(i);
    for (int j = i + 1; j < list.Count(); ++j) {
      const TCandidateRec* r = list.Record(j);
      if (r != nullptr && r->Group == i) out << " " << list.Name(j) << ":" << int(r->MatchPercent);
    }
    out << "]";
  }
  return out.str();
}

} // namespace vellamor::testing
