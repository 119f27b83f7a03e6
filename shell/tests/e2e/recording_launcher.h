#pragma once
// The test hosts' launcher: instead of starting a program it appends one
// JSON line per request to a file that the end-to-end tests read:
//   {"target": "...", "with": null | "<application name>"}

#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/launcher.h"

namespace mervo::testing {

class RecordingLauncher final : public platform::Launcher {
 public:
  explicit RecordingLauncher(std::string record_path) : record_path_(std::move(record_path)) {}

  Status open_detached(const std::string& target) override { return record(target, nullptr); }
  Status open_with(const std::string& target, const std::string& application) override {
    return record(target, application);
  }

 private:
  Status record(const std::string& target, const nlohmann::json& application) {
    const std::string line =
        nlohmann::json{{"target", target}, {"with", application}}.dump(-1, ' ', false,
                                                                         nlohmann::json::error_handler_t::replace) +
        "\n";
    std::lock_guard lock(mutex_);
    std::FILE* file = std::fopen(record_path_.c_str(), "a");
    if (file == nullptr) return Error{"the test launcher cannot write " + record_path_};
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    return {};
  }

  std::string record_path_;
  std::mutex mutex_;
};

}  // namespace mervo::testing
