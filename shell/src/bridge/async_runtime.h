#pragma once
// A small pool of worker threads for asynchronous page commands.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mervo::bridge {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t workers = 2);
  // Runs the tasks already queued, then joins the workers.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  void spawn(std::function<void()> task);
  // Queues the task unless max_queued tasks wait already; false then.
  bool try_spawn(std::function<void()> task, std::size_t max_queued);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace mervo::bridge
