/*
 * Worker threads serve two queues under one lock: runners, which help a parallel loop, and jobs,
 * which callers submit. A free worker takes runners first, so a loop already under way gets help
 * before another job starts. The thread that starts a loop also takes its tasks, so the loop
 * completes even when every worker is busy. State belongs to the pool, while each loop's own state
 * is shared with its runners and may outlive the call.
 */
#include "pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrelo::host {

struct Pool::State {
  std::mutex lock;
  std::condition_variable work;  // something queued, or the end
  std::condition_variable idle;  // a job finished
  std::deque<std::function<void()>> runners;  // strips of calls: first
  std::deque<std::function<void()>> jobs;     // the caller's own
  // Counts jobs queued or running, not runners; wait() returns when it reaches 0.
  std::size_t unfinished_jobs = 0;
  bool ending = false;
  std::vector<std::thread> threads;
  std::function<void()> on_start;
};

namespace {

// The pool whose worker this thread is.
thread_local const Pool::State* current_pool = nullptr;

void work(Pool::State* s) {
  current_pool = s;
  if (s->on_start) s->on_start();
  std::unique_lock<std::mutex> lock(s->lock);
  for (;;) {
    s->work.wait(lock, [s] { return s->ending || !s->runners.empty() || !s->jobs.empty(); });
    const bool runner = !s->runners.empty();
    // Ending alone does not stop a worker: both queues are emptied first, so the destructor runs
    // what is still queued before its joins return.
    if (!runner && s->jobs.empty()) return;  // ending, and nothing left
    std::function<void()> f = std::move(runner ? s->runners.front() : s->jobs.front());
    (runner ? s->runners : s->jobs).pop_front();
    // Released while f runs, so that other workers can proceed and f itself can submit jobs or
    // start a loop on this pool.
    lock.unlock();
    f();
    lock.lock();
    if (!runner && --s->unfinished_jobs == 0) s->idle.notify_all();
  }
}

// One parallel loop: the index of the next task, and how many have run.
struct Loop {
  std::function<void(std::size_t)> task;
  std::size_t n;
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex lock;
  std::condition_variable finished;

  // Takes tasks until none is left. Runners that start after the loop has
  // ended find none and touch nothing of the caller's.
  void take() {
    // fetch_add gives each index to one thread. With n = 3, calls get 0, 1 and 2; later ones get 3
    // or more and leave.
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      task(i);
      std::lock_guard<std::mutex> hold(lock);
      if (++done == n) finished.notify_all();
    }
  }
};

}  // namespace

Pool::Pool(unsigned threads, std::function<void()> on_start) : state_(std::make_shared<State>()) {
  // Set before any thread exists, because workers read it without the lock.
  state_->on_start = std::move(on_start);
  grow(threads);
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->ending = true;
  }
  state_->work.notify_all();
  for (std::thread& t : state_->threads) t.join();
}

unsigned Pool::threads() const {
  std::lock_guard<std::mutex> lock(state_->lock);
  return static_cast<unsigned>(state_->threads.size());
}

// Only ever adds threads: grow(2) on a pool of 4 does nothing. If starting a thread throws, those
// already started stay.
void Pool::grow(unsigned threads) {
  std::lock_guard<std::mutex> lock(state_->lock);
  while (state_->threads.size() < threads) state_->threads.emplace_back(work, state_.get());
}

void Pool::submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(state_->lock);
    if (!state_->threads.empty()) {
      state_->jobs.push_back(std::move(job));
      ++state_->unfinished_jobs;
      state_->work.notify_one();
      return;
    }
  }
  job();  // no worker to run it
}

// Must not be called from a job, which itself counts as unfinished until it returns.
void Pool::wait() {
  std::unique_lock<std::mutex> lock(state_->lock);
  state_->idle.wait(lock, [this] { return state_->unfinished_jobs == 0; });
}

unsigned PoolAccess::available(const Pool* pool) {
  if (!pool) return 1;
  const unsigned workers = pool->threads();
  // With 4 workers, an outside thread gets 5, but a worker gets 4, being one of them.
  return current_pool == pool->state_.get() ? workers : workers + 1;
}

void PoolAccess::for_each(Pool* pool, unsigned width, std::size_t n,
                          const std::function<void(std::size_t)>& task) {
  if (n == 0) return;
  if (!pool || width <= 1 || n == 1) {
    for (std::size_t i = 0; i < n; ++i) task(i);
    return;
  }
  auto loop = std::make_shared<Loop>();
  loop->task = task;
  loop->n = n;
  // The caller is one of the threads: width 8 and n = 3 queue 2 runners.
  const std::size_t runners = (width < n ? width : n) - 1;
  Pool::State& s = *pool->state_;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    for (std::size_t r = 0; r < runners; ++r) s.runners.push_back([loop] { loop->take(); });
  }
  for (std::size_t r = 0; r < runners; ++r) s.work.notify_one();
  loop->take();
  std::unique_lock<std::mutex> lock(loop->lock);
  // The caller may run out of tasks while runners still execute theirs, which can use its local
  // variables, so it waits for completed tasks, not claimed ones.
  loop->finished.wait(lock, [&] { return loop->done == n; });
}

}  // namespace tavrelo::host
