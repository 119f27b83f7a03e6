#pragma once
// A window shell without windows on screen: records what the bridge asks of
// its one window.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace mervo::bridge::testing {

class FakeWindow : public platform::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Result<bool> is_visible() override { return true; }
  Status show() override { return {}; }
  Status set_focus() override { return {}; }
  Status hide() override { return {}; }
  Status start_dragging() override {
    std::lock_guard lock(mutex_);
    ++drags_;
    return {};
  }
  Status evaluate_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    return {};
  }
  Status evaluate_in_world(std::string script) override {
    std::lock_guard lock(mutex_);
    world_scripts_.push_back(std::move(script));
    return {};
  }
  std::vector<std::string> world_scripts() const {
    std::lock_guard lock(mutex_);
    return world_scripts_;
  }
  Result<platform::WindowFlags> flags() override {
    std::lock_guard lock(mutex_);
    return flags_;
  }
  Status set_maximized(bool maximized) override {
    std::lock_guard lock(mutex_);
    flags_.maximized = maximized;
    ++maximize_requests_;
    return {};
  }
  void set_flags(platform::WindowFlags flags) {
    std::lock_guard lock(mutex_);
    flags_ = flags;
  }
  int maximize_requests() const {
    std::lock_guard lock(mutex_);
    return maximize_requests_;
  }
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  int drags() const {
    std::lock_guard lock(mutex_);
    return drags_;
  }

 private:
  std::string label_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<std::string> world_scripts_;
  int drags_ = 0;
  platform::WindowFlags flags_;
  int maximize_requests_ = 0;
};

class FakeBackend : public platform::Backend {
 public:
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    windows_[label] = window;
    return window;
  }
  Result<int> run(std::function<Status()>) override { return 0; }
  Result<platform::WindowHandle> create_window(platform::WindowOptions) override {
    return Error{"not supported"};
  }
  std::optional<platform::WindowHandle> find_window(std::string_view label) override {
    const auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }
  void post_to_ui(std::function<void()> task) override { task(); }
  void quit(int) override {}

 private:
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
};

}  // namespace mervo::bridge::testing
