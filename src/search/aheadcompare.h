// Content comparisons of the similar pass done ahead of its pair loop on worker threads. The loop
// still meets every pair in its own order and decides it; a result taken from here is what
// ContentSimilarity gives for the same two files, so it stands for the loop's own call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellamor {

class ComparisonsAhead {
public:
  // One pair, base first (ContentSimilarity's first argument). Bytes held in memory, when both
  // are given, stand for the files.
  struct Pair {
    int base = 0;
    int candidate = 0;
    std::string basePath;
    std::string candidatePath;
    const std::string* baseBytes = nullptr;
    const std::string* candidateBytes = nullptr;
  };
  struct Result {
    int percent = -1;
    std::uint8_t which = 0;
  };
  enum class Answer { NotQueued, Done, Stopped };

  explicit ComparisonsAhead(int threads);
  ~ComparisonsAhead();
  ComparisonsAhead(const ComparisonsAhead&) = delete;
  ComparisonsAhead& operator=(const ComparisonsAhead&) = delete;

  // Queues a pair. Pairs are queued in the loop's order: by base, then by candidate.
  void Submit(Pair pair);
  // Queued pairs not yet taken or passed.
  std::size_t Waiting() const;
  // True when no queued pair waits for a worker or is being compared.
  bool Idle() const;
  // The result of the pair when it was queued and a worker has started it: pairs queued before
  // it are dropped; a pair no worker has started yet is taken back (NotQueued, the loop compares
  // it itself). While it waits, poll runs about every 20 ms; poll answering false gives Stopped.
  Answer Take(int base, int candidate, Result& result, const std::function<bool()>& poll);

private:
  enum class State { Queued, Running, Done, Dropped };
  struct Job {
    Pair pair;
    State state = State::Queued;
    Result result;
  };
  void Worker();
  void Trim(); // forgets finished jobs at the front

  mutable std::mutex mutex_;
  std::condition_variable wake_; // workers wait for jobs
  std::condition_variable done_; // the loop waits for a result
  std::deque<Job> jobs_;
  std::uint64_t first_ = 0; // sequence number of jobs_.front()
  std::uint64_t next_ = 0;  // the next job a worker looks at
  std::uint64_t taken_ = 0; // the loop has passed every job before this one
  bool quit_ = false;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

} // namespace vellamor
