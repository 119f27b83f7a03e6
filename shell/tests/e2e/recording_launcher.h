#pragma once
// The test hosts' launcher: instead of starting a program it appends one
// JSON line per request to a file that the end-to-end tests read:
//   {"target": "...", "with": null | "<application name>"}
// With a hold file, a request naming an application is recorded, then waits
// while that file exists (at most two minutes), then is recorded again: a
// test keeps an open call pending that way and sees when it ends.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/launcher.h"

namespace mervo::testing {

class RecordingLauncher final : public platform::Launcher {
 public:
  explicit RecordingLauncher(std::string record_path, std::string hold_path = {})
      : record_path_(std::move(record_path)), hold_path_(std::move(hold_path)) {}

  Status open_detached(const std::string& target) override { return record(target, nullptr); }
  Status open_with(const std::string& target, const std::string& application) override {
    if (hold_path_.empty()) return record(target, application);
    if (Status arrived = record(target, application); !arrived) return arrived;
    wait_while_held();
    return record(target, application);
  }

 private:
  Status record(const std::string& target, const nlohmann::json& application) {
    const std::string line = nlohmann::json{{"target", target}, {"with", application}}.dump(
                                 -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "\n";
    std::lock_guard lock(mutex_);
    std::FILE* file = std::fopen(record_path_.c_str(), "a");
    if (file == nullptr) return Error{"the test launcher cannot write " + record_path_};
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    return {};
  }

  void wait_while_held() const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::error_code ignored;
    while (std::filesystem::exists(hold_path_, ignored) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string record_path_;
  std::string hold_path_;
  std::mutex mutex_;
};

}  // namespace mervo::testing
