#include "search/filedigest.h"

#include "compare/contentcompare.h"
#include "compare/readonlyfile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vellamor {

namespace {

// Reads from the page cache cost the same per byte from 64 KiB up; a small chunk keeps the
// buffer of each reader thread small.
constexpr std::size_t kHashChunk = 128 * 1024;
static_assert(kHashChunk >= static_cast<std::size_t>(kHeadBytes));

// While the reader threads work, the calling thread polls the front end this often: the window
// stays responsive and a cancel is heard at once. Without threads it polls after every so many
// items, each a file read.
constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::size_t kPollEveryItems = 16;

std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;

std::uint64_t Rotl(std::uint64_t v, int r) {
  return (v << r) | (v >> (64 - r));
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t lane) {
  return Rotl(acc + lane * kPrime2, 31) * kPrime1;
}

// Four independent lanes over 32-byte stripes, so the loop runs at memory speed; the bytes
// after the last whole stripe of the file are folded in one by one at the end.
class StreamHash {
public:
  void Update(const unsigned char* p, std::size_t n) {
    if (pending_ > 0) {
      const std::size_t take = std::min(n, sizeof stripe_ - pending_);
      std::memcpy(stripe_ + pending_, p, take);
      pending_ += take;
      p += take;
      n -= take;
      if (pending_ < sizeof stripe_) return;
      Stripe(stripe_);
      pending_ = 0;
    }
    while (n >= sizeof stripe_) {
      Stripe(p);
      p += sizeof stripe_;
      n -= sizeof stripe_;
    }
    std::memcpy(stripe_, p, n);
    pending_ = n;
  }
  std::uint64_t Final(std::int64_t length) const {
    std::uint64_t h = Rotl(v_[0], 1) + Rotl(v_[1], 7) + Rotl(v_[2], 12) + Rotl(v_[3], 18);
    h ^= static_cast<std::uint64_t>(length) * kPrime3;
    for (std::size_t i = 0; i < pending_; ++i)
      h = Rotl(h ^ (stripe_[i] * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    return h;
  }

private:
  void Stripe(const unsigned char* p) {
    for (int k = 0; k < 4; ++k)
      v_[k] = Round(v_[k], Load64(p + 8 * k));
  }
  std::uint64_t v_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  unsigned char stripe_[32] = {};
  std::size_t pending_ = 0;
};

} // namespace

bool DigestBuffer::Ensure(std::size_t bytes) {
  if (size >= bytes) return true;
  data.reset(new (std::nothrow) unsigned char[bytes]);
  size = data ? bytes : 0;
  return data != nullptr;
}

std::int32_t HeadChecksumWith(const std::string& path, DigestBuffer& buffer, ContentDigest* whole) {
  if (!buffer.Ensure(kHashChunk)) return -1;
  ReadOnlyFile file;
  if (!file.Open(path)) return -1;
  const auto n = static_cast<std::size_t>(std::min(file.Size(), kHeadBytes));
  if (!file.ReadAt(buffer.data.get(), n, 0)) return -1;
  if (whole != nullptr && file.Size() <= kHeadBytes) {
    StreamHash hash;
    hash.Update(buffer.data.get(), n);
    whole->ok = true;
    whole->size = file.Size();
    whole->hash = hash.Final(whole->size);
  }
  return HeadChecksumOfBytes(buffer.data.get(), n);
}

ContentDigest ContentHash(const std::string& path, DigestBuffer& buffer,
                          const std::atomic<bool>& stop) {
  ContentDigest digest;
  if (!buffer.Ensure(kHashChunk)) return digest;
  ReadOnlyFile file;
  if (!file.Open(path)) return digest;
  digest.size = file.Size();
  if (digest.size > static_cast<std::int64_t>(kHashChunk)) file.AdviseSequential();
  StreamHash hash;
  std::int64_t done = 0;
  while (done < digest.size) {
    if (stop.load(std::memory_order_relaxed)) return digest;
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(digest.size - done, static_cast<std::int64_t>(kHashChunk)));
    if (!file.ReadAt(buffer.data.get(), n, done)) return digest;
    hash.Update(buffer.data.get(), n);
    done += static_cast<std::int64_t>(n);
  }
  digest.hash = hash.Final(digest.size);
  digest.ok = true;
  return digest;
}

int DefaultReaderThreads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(hw == 0 ? 1 : hw, 1, 4));
}

struct ReaderPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;     // the readers wait here for a job
  std::condition_variable finished; // the caller waits here for the readers
  std::vector<std::thread> readers;
  int threads = 1;
  DigestBuffer own; // for work done on the calling thread
  // The job: every reader takes items from next until count, then counts itself out of busy.
  const std::function<void(std::size_t, DigestBuffer&)>* work = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool>* stop = nullptr;
  std::uint64_t generation = 0;
  int busy = 0;
  bool quit = false;

  void Reader() {
    DigestBuffer buffer;
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return quit || generation != seen; });
      if (quit) return;
      seen = generation;
      const auto& job = *work;
      const std::size_t n = count;
      std::atomic<bool>& halt = *stop;
      lock.unlock();
      for (;;) {
        if (halt.load(std::memory_order_relaxed)) break;
        const std::size_t k = next.fetch_add(1);
        if (k >= n) break;
        job(k, buffer);
      }
      lock.lock();
      if (--busy == 0) finished.notify_one();
    }
  }
};

ReaderPool::ReaderPool(int threads) : shared_(std::make_unique<Shared>()) {
  shared_->threads = std::max(1, threads);
}

ReaderPool::~ReaderPool() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->quit = true;
  }
  shared_->wake.notify_all();
  for (auto& reader : shared_->readers)
    reader.join();
}

bool ReaderPool::Run(std::size_t count, const std::function<void(std::size_t, DigestBuffer&)>& work,
                     const std::function<bool()>& poll, std::atomic<bool>& stop) {
  Shared& s = *shared_;
  if (count == 0) return !stop.load();
  if (s.threads <= 1 || count == 1) {
    for (std::size_t k = 0; k < count; ++k) {
      if ((k + 1) % kPollEveryItems == 0 && !poll()) stop = true;
      if (stop.load()) return false;
      work(k, s.own);
    }
    return !stop.load();
  }
  // The threads start with the first job that needs them and stay until the pool goes.
  while (static_cast<int>(s.readers.size()) < s.threads)
    s.readers.emplace_back([&s] { s.Reader(); });
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.work = &work;
    s.count = count;
    s.next = 0;
    s.stop = &stop;
    s.busy = static_cast<int>(s.readers.size());
    ++s.generation;
  }
  s.wake.notify_all();
  // This thread keeps the front end alive (and hears a cancel) while the readers work.
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      if (s.finished.wait_for(lock, kPollInterval, [&] { return s.busy == 0; })) break;
    }
    if (!poll()) stop = true;
  }
  return !stop.load();
}

bool RunOnReaders(std::size_t count, int threads,
                  const std::function<void(std::size_t, DigestBuffer&)>& work,
                  const std::function<bool()>& poll, std::atomic<bool>& stop) {
  ReaderPool pool(threads);
  return pool.Run(count, work, poll, stop);
}

} // namespace vellamor
