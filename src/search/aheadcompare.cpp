/*
 * Runs the similar pass's content comparisons on worker threads ahead of its loop, holding the
 * jobs in a deque numbered by sequence from first_. Submit appends a queued job; each worker
 * claims the job at next_, compares without the lock, then marks it Done. Take moves taken_ past
 * earlier pairs and either takes back an unstarted pair or waits for the worker's result while
 * polling. Trim pops front jobs that the loop and the workers have both passed, so an index of
 * number - first_ stays valid. mutex_ guards every counter and state; only stop_ is atomic, so a
 * running comparison can be cut short.
 */
#include "search/aheadcompare.h"

#include "compare/contentcompare.h"

#include <atomic>
#include <chrono>

namespace vellamor {

namespace {

// While the loop waits for a comparison a worker has, it polls the front end this often, so the
// window stays responsive and a cancel is heard at once.
constexpr std::chrono::milliseconds kPollInterval{20};

} // namespace

ComparisonsAhead::ComparisonsAhead(int threads) {
  for (int t = 0; t < threads; ++t)
    workers_.emplace_back([this] { Worker(); });
}

ComparisonsAhead::~ComparisonsAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  // Set after quit_ so the comparisons now running see it and end early, and the joins below do
  // not wait for whole files.
  stop_ = true; // comparisons under way end early
  wake_.notify_all();
  for (auto& worker : workers_)
    worker.join();
}

void ComparisonsAhead::Submit(Pair pair) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(Job{std::move(pair), State::Queued, {}});
  }
  wake_.notify_one();
}

std::size_t ComparisonsAhead::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // For example, with first_ = 3, five jobs (3 to 7) and taken_ = 6, the jobs 6 and 7 are left: 3
  // + 5 - 6 = 2.
  return static_cast<std::size_t>(first_ + jobs_.size() - taken_);
}

bool ComparisonsAhead::Idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (next_ < first_ + jobs_.size()) return false;
  for (const Job& job : jobs_) {
    if (job.state == State::Running) return false;
  }
  return true;
}

void ComparisonsAhead::Worker() {
  CompareBuffersState scratch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || next_ < first_ + jobs_.size(); });
    if (quit_) return;
    const std::uint64_t number = next_++;
    Job& job = jobs_[static_cast<std::size_t>(number - first_)];
    // A job the loop has already dropped is skipped, but next_ has still moved past it.
    if (job.state != State::Queued) continue;
    job.state = State::Running;
    const Pair pair = job.pair;
    lock.unlock();
    Result result;
    // The bytes in memory are used only when both are given; otherwise both files are read by
    // path, and only that path fills which.
    if (pair.baseBytes != nullptr && pair.candidateBytes != nullptr) {
      const auto* a = reinterpret_cast<const unsigned char*>(pair.baseBytes->data());
      const auto* b = reinterpret_cast<const unsigned char*>(pair.candidateBytes->data());
      result.percent = ContentSimilarityOfBytes(a, pair.baseBytes->size(), b,
                                                pair.candidateBytes->size(), scratch, &stop_);
    } else {
      result.percent =
          ContentSimilarityWith(pair.basePath, pair.candidatePath, result.which, scratch, &stop_);
    }
    lock.lock();
    // Only finished jobs leave the front of the queue: this one is still in place.
    Job& finished = jobs_[static_cast<std::size_t>(number - first_)];
    finished.result = result;
    finished.state = State::Done;
    done_.notify_all();
  }
}

void ComparisonsAhead::Trim() {
  // A front job goes only once both taken_ and next_ are past it, so no worker still has to index
  // it.
  while (!jobs_.empty() && first_ < taken_ && first_ < next_ &&
         (jobs_.front().state == State::Done || jobs_.front().state == State::Dropped)) {
    jobs_.pop_front();
    ++first_;
  }
}

ComparisonsAhead::Answer ComparisonsAhead::Take(int base, int candidate, Result& result,
                                                const std::function<bool()>& poll) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto before = [&](const Pair& p) {
    return p.base != base ? p.base < base : p.candidate < candidate;
  };
  while (taken_ < first_ + jobs_.size()) {
    Job& job = jobs_[static_cast<std::size_t>(taken_ - first_)];
    if (!before(job.pair)) break;
    // An earlier pair that no worker has started is dropped; a running one finishes and is trimmed
    // later.
    if (job.state == State::Queued) job.state = State::Dropped;
    ++taken_;
  }
  Trim();
  if (taken_ >= first_ + jobs_.size()) return Answer::NotQueued;
  Job* job = &jobs_[static_cast<std::size_t>(taken_ - first_)];
  if (job->pair.base != base || job->pair.candidate != candidate) return Answer::NotQueued;
  ++taken_;
  if (job->state == State::Queued) {
    job->state = State::Dropped; // no worker has it: the loop compares it itself
    Trim();
    return Answer::NotQueued;
  }
  const std::uint64_t number = taken_ - 1;
  for (;;) {
    job = &jobs_[static_cast<std::size_t>(number - first_)];
    if (job->state == State::Done) break;
    if (done_.wait_for(lock, kPollInterval, [&] {
          return jobs_[static_cast<std::size_t>(number - first_)].state == State::Done;
        })) {
      continue;
    }
    // poll runs without the lock, so a worker can store its result meanwhile.
    lock.unlock();
    const bool goOn = poll();
    lock.lock();
    // The job stays Running; its worker still stores the result, and Trim forgets it later.
    if (!goOn) return Answer::Stopped;
  }
  result = job->result;
  Trim();
  return Answer::Done;
}

} // namespace vellamor
