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
  r->Size = static_cast<std::int32_t>(st.st_size);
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

// A 24-bit bottom-up BMP file of w x h pixels (rows padded to four bytes), with extra bytes
// after the pixels (the picture stays the same, the file grows).
inline std::string BmpFile(int w, int h, const std::string& pixels, std::size_t extra = 0) {
  std::string f = "BM";
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(static_cast<std::uint32_t>(54 + pixels.size() + extra), 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<std::uint32_t>(w), 4);
  put(static_cast<std::uint32_t>(h), 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(static_cast<std::uint32_t>(pixels.size()), 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  return f + pixels + std::string(extra, '\x7f');
}

// A BMP of w x h pixels from a seed, with extra bytes appended after the pixels.
inline std::string Bmp(int w, int h, unsigned seed, std::size_t extra = 0) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::string pixels(static_cast<std::size_t>(stride * h), '\0');
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned v = (x * 7 + y * 13 + seed * 31 + (x * y) % (seed + 3)) & 0xFF;
      for (int c = 0; c < 3; ++c)
        pixels[y * stride + x * 3 + c] = static_cast<char>(v + c * 40);
    }
  }
  return BmpFile(w, h, pixels, extra);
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
  int status = 0;
  std::vector<int> group;
  std::vector<int> percent;
  bool operator==(const PassOutcome&) const = default;
};

inline PassOutcome Snapshot(const TCandidateList& list, int count, std::uint8_t status) {
  PassOutcome o;
  o.count = count;
  o.status = status;
  for (const auto& e : list) {
    o.group.push_back(e.record ? e.record->Group : -2);
    o.percent.push_back(e.record ? e.record->MatchPercent : -2);
  }
  return o;
}

inline std::string Describe(const TCandidateList& list, const PassOutcome& o) {
  std::ostringstream out;
  out << "count " << o.count << " status " << o.status << "\n";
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
