/*
 * Runs queued tasks on a fixed set of threads that share one queue, one stop flag and one
 * condition variable, all guarded by the same mutex.
 */
#include "bridge/async_runtime.h"

namespace mervo::bridge {

AsyncRuntime::AsyncRuntime(std::size_t workers) {
  // Without a worker, queued tasks would never run.
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

AsyncRuntime::~AsyncRuntime() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a worker between testing the condition and sleeping cannot miss
    // the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void AsyncRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool AsyncRuntime::try_spawn(std::function<void()> task, std::size_t max_queued) {
  {
    std::lock_guard lock(mutex_);
    // Counts waiting tasks only; those already running have left the queue.
    if (tasks_.size() >= max_queued) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void AsyncRuntime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // An empty queue here means stopping.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked, so a task may itself call spawn().
    task();
  }
}

}  // namespace mervo::bridge
