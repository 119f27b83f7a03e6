#pragma once
// A window shell without a toolkit, for the bridge's and the runtime's
// tests: records what the shell asks of it and answers as told.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"

namespace mervo::testing_support {

class FakeWindow : public platform::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Result<bool> is_visible() override {
    record("is_visible");
    if (!visible_answer.ok()) return visible_answer.error();
    return *visible_answer;
  }
  Status show() override { return record("show"), show_answer; }
  Status set_focus() override { return record("set_focus"), focus_answer; }
  Status hide() override { return record("hide"), Status{}; }
  Status start_dragging() override { return record("start_dragging"), drag_answer; }
  Status evaluate_script(std::string script) override {
    return record("evaluate_script " + script), Status{};
  }
  Status evaluate_in_world(std::string script) override {
    std::lock_guard lock(mutex_);
    world_scripts_.push_back(std::move(script));
    return {};
  }
  Status load_url(std::string url) override { return record("load_url " + url), Status{}; }
  Result<std::string> url() override { return shown_url; }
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
  Result<double> scale_factor() override {
    std::lock_guard lock(mutex_);
    return scale_factor_;
  }

  void set_scale_factor(double factor) {
    std::lock_guard lock(mutex_);
    scale_factor_ = factor;
  }
  void set_flags(platform::WindowFlags flags) {
    std::lock_guard lock(mutex_);
    flags_ = flags;
  }
  // Every request and query, in order; scripts with their text.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> world_scripts() const {
    std::lock_guard lock(mutex_);
    return world_scripts_;
  }
  int drags() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), "start_dragging"));
  }
  int maximize_requests() const {
    std::lock_guard lock(mutex_);
    return maximize_requests_;
  }

  Result<bool> visible_answer = false;
  std::string shown_url;
  Status show_answer;
  Status focus_answer;
  Status drag_answer;  // an error, as when no button is held

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::string label_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> world_scripts_;
  platform::WindowFlags flags_;
  int maximize_requests_ = 0;
  double scale_factor_ = 1;
};

class FakeBackend : public platform::Backend {
 public:
  // A window that exists without being built.
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    windows[label] = window;
    return window;
  }

  Result<int> run(std::function<Status()> on_ready) override {
    ++runs;
    if (!run_answer.ok()) return run_answer.error();
    Status ready = on_ready();
    if (!ready) return ready.error();
    return *run_answer;
  }
  Result<platform::WindowHandle> create_window(platform::WindowOptions options) override {
    if (!create_answer.ok()) return create_answer.error();
    specs.push_back(options);
    return platform::WindowHandle(add_window(options.label));
  }
  std::optional<platform::WindowHandle> find_window(std::string_view label) override {
    const auto found = windows.find(std::string(label));
    if (found == windows.end()) return std::nullopt;
    return platform::WindowHandle(found->second);
  }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows) labels.push_back(label);
    return labels;
  }
  void post_to_ui(std::function<void()> task) override { task(); }
  void quit(int) override {}

  Result<menu::MenuNodePtr> set_application_menu(menu::MenuNodePtr menu) override {
    std::lock_guard lock(menu_mutex_);
    return std::exchange(app_menu_, std::move(menu));
  }
  menu::MenuNodePtr application_menu() override {
    std::lock_guard lock(menu_mutex_);
    return app_menu_;
  }
  void menus_changed() override {
    std::lock_guard lock(menu_mutex_);
    ++menu_changes_;
  }
  Status popup_menu(std::string_view window_label, menu::MenuNodePtr menu,
                    std::optional<platform::LogicalPosition> at) override {
    std::lock_guard lock(menu_mutex_);
    popups_.push_back(Popup{std::string(window_label), std::move(menu), at});
    return {};
  }

  struct Popup {
    std::string window_label;
    menu::MenuNodePtr menu;
    std::optional<platform::LogicalPosition> at;
  };
  std::vector<Popup> popups() const {
    std::lock_guard lock(menu_mutex_);
    return popups_;
  }
  int menu_changes() const {
    std::lock_guard lock(menu_mutex_);
    return menu_changes_;
  }

  int runs = 0;
  Result<int> run_answer = 0;
  Status create_answer;
  std::vector<platform::WindowOptions> specs;  // of every built window, in order
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;

 private:
  mutable std::mutex menu_mutex_;
  menu::MenuNodePtr app_menu_;
  int menu_changes_ = 0;
  std::vector<Popup> popups_;
};

}  // namespace mervo::testing_support
