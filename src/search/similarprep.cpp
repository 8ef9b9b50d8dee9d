#include "search/similarprep.h"

#include "compare/readonlyfile.h"
#include "image/decode.h"
#include "image/imagecompare.h"
#include "search/filedigest.h"
#include "search/runcache.h"

#include <algorithm>
#include <atomic>

namespace vellamor {

namespace {

// The small files to keep in memory: the smallest first while the budget lasts.
std::vector<char> ChooseKept(const PassList& list, const std::vector<int>& todo) {
  std::vector<std::pair<std::int64_t, int>> small;
  for (int i : todo) {
    const std::int64_t size = list.Record(i)->Size;
    if (size >= kSketchMinSize && size <= kKeepFileLimit) small.emplace_back(size, i);
  }
  std::sort(small.begin(), small.end());
  std::vector<char> keep(static_cast<std::size_t>(list.Count()), 0);
  std::int64_t used = 0;
  for (const auto& [size, i] : small) {
    if (used + size > kKeepBudget) break;
    used += size;
    keep[static_cast<std::size_t>(i)] = 1;
  }
  return keep;
}

// The whole file of expectedSize bytes into bytes; false when it cannot be read or has another
// size now.
bool ReadWhole(const std::string& path, std::int64_t expectedSize, std::string& bytes) {
  bytes.clear();
  ReadOnlyFile file;
  if (!file.Open(path) || file.Size() != expectedSize) return false;
  bytes.resize(static_cast<std::size_t>(expectedSize));
  if (file.ReadAt(bytes.data(), bytes.size(), 0)) return true;
  bytes.clear();
  return false;
}

// How many files had their facts made or taken from the cache, across the reader threads.
struct PrepCounts {
  std::atomic<std::int64_t> decodes{0};
  std::atomic<std::int64_t> cachedFingerprints{0};
  std::atomic<std::int64_t> sketchesMade{0};
  std::atomic<std::int64_t> cachedSketches{0};
};

// The fingerprint bytes of file r at path: from the cache when it holds a whole one, else
// decoded (and handed to the cache).
std::string FingerprintOf(const TCandidateRec& r, const std::string& path, PrepCounts& counts) {
  std::string bytes;
  if (CachedValue(r, path, CacheItem::Fingerprint, bytes) && FingerprintWhole(bytes)) {
    ++counts.cachedFingerprints;
    return bytes;
  }
  bytes = FingerprintBytesOfFile(path);
  ++counts.decodes;
  if (!bytes.empty()) CacheValue(r, path, CacheItem::Fingerprint, bytes);
  return bytes;
}

// The sketch of file r at path into sketch, and its bytes into *keep when given: a sketch from
// the cache when it holds one of this size (the kept bytes are then read alone), else one made
// in a read of the file (and handed to the cache). Empty when the file cannot be read or has
// another size now.
void SketchOf(const TCandidateRec& r, const std::string& path, DigestBuffer& buffer,
              const std::atomic<bool>& stop, std::string* keep, std::string& sketch,
              PrepCounts& counts) {
  SketchView view;
  if (CachedValue(r, path, CacheItem::Sketch, sketch) && view.Parse(sketch) &&
      view.Size() == r.Size) {
    ++counts.cachedSketches;
    if (keep != nullptr && !ReadWhole(path, r.Size, *keep)) sketch.clear();
    return;
  }
  sketch = SketchFile(path, r.Size, buffer.sketch, stop, keep, kKeepFileLimit).bytes;
  ++counts.sketchesMade;
  if (!sketch.empty()) CacheValue(r, path, CacheItem::Sketch, sketch);
}

} // namespace

bool PrepareSimilar(const PassList& list, const std::vector<char>& wanted, bool images,
                    PassRun& run, SimilarFacts& facts) {
  const auto n = static_cast<std::size_t>(list.Count());
  facts.sketches.assign(n, {});
  facts.views.assign(n, {});
  facts.bytes.assign(n, {});
  facts.pictures.assign(images ? n : 0, {});
  std::vector<int> todo;
  for (std::size_t i = 0; i < n; ++i) {
    if (wanted[i] && list.Record(static_cast<int>(i)) != nullptr)
      todo.push_back(static_cast<int>(i));
  }
  if (todo.empty()) return true;
  const std::vector<char> keep = ChooseKept(list, todo);
  // The decoders' process-wide set-up happens here, before any worker decodes.
  if (images) StartGdiPlus();

  const int threads = Passes().workerThreads > 0 ? Passes().workerThreads : DefaultReaderThreads();
  ReaderPool pool(threads);
  std::atomic<int> done{0};
  std::atomic<std::int64_t> bytesRead{0};
  std::atomic<bool> stop{false};
  int shown = -1;
  const auto report = [&] {
    const int files = done.load();
    run.Progress(files);
    if (files == shown) return;
    shown = files;
    run.WriteReadingLine(files, bytesRead.load());
  };
  const auto poll = [&] {
    report();
    return run.Poll();
  };

  report();
  std::vector<std::string> fingerprints;
  PrepCounts counts;
  const std::size_t batch = images ? kFingerprintBatch : todo.size();
  for (std::size_t start = 0; start < todo.size(); start += batch) {
    const std::size_t count = std::min(batch, todo.size() - start);
    // A store that could not be opened fails every later file without decoding it.
    const bool decode = images && !FingerprintStoreFailed();
    fingerprints.assign(count, {});
    const auto work = [&](std::size_t k, DigestBuffer& buffer) {
      const int i = todo[start + k];
      const TCandidateRec* r = list.Record(i);
      list.PathInto(i, buffer.path);
      if (decode && r->FingerprintId == kFingerprintNotMade) {
        fingerprints[k] = FingerprintOf(*r, buffer.path, counts);
        facts.pictures[static_cast<std::size_t>(i)] = SummarizeFingerprint(fingerprints[k]);
      }
      if (r->Size >= kSketchMinSize) {
        std::string* bytes = keep[static_cast<std::size_t>(i)] ? &facts.bytes[i] : nullptr;
        SketchOf(*r, buffer.path, buffer, stop, bytes, facts.sketches[i], counts);
      }
      bytesRead += r->Size;
      ++done;
    };
    if (!pool.Run(count, work, poll, stop)) return false;
    if (!images) continue;
    for (std::size_t k = 0; k < count; ++k) {
      TCandidateRec* r = list.Record(todo[start + k]);
      if (r->FingerprintId != kFingerprintNotMade) continue;
      r->FingerprintId =
          fingerprints[k].empty() ? kFingerprintFailed : StoreFingerprint(fingerprints[k]);
      // A fingerprint the store refused cannot be compared: its summary says so too.
      if (r->FingerprintId <= 0) facts.pictures[static_cast<std::size_t>(todo[start + k])] = {};
    }
  }
  for (int i : todo)
    facts.views[static_cast<std::size_t>(i)].Parse(facts.sketches[static_cast<std::size_t>(i)]);
  auto& counters = Passes().counters;
  counters.sketches = static_cast<std::int64_t>(todo.size());
  counters.sketchesMade = counts.sketchesMade.load();
  counters.cachedSketches = counts.cachedSketches.load();
  counters.decodes = counts.decodes.load();
  counters.cachedFingerprints = counts.cachedFingerprints.load();
  report();
  return true;
}

} // namespace vellamor
