/*
 * Stands in for the platform's backend and windows so that shell code can be tested without a
 * display. Tests set the public answer fields first, run the code, then read what was recorded: a
 * window logs its calls as text in order, and the backend keeps the options and windows it was
 * asked to create. Handles share ownership of the stored window, so what the shell does through a
 * handle is visible in the windows map. Only the window's log is guarded by a mutex; the other
 * fields have no locking.
 */
#pragma once
// A backend without a toolkit: records what the shell asks of it.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"

namespace mervo::testing_support {

class FakeWindow final : public platform::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Result<bool> is_visible() override {
    record("is_visible");
    if (!visible_answer.ok()) return visible_answer.error();
    return *visible_answer;
  }
  // The comma operator logs the call first and then yields the answer, so a show that is set to
  // fail is still recorded.
  Status show() override { return record("show"), show_answer; }
  Status set_focus() override { return record("set_focus"), focus_answer; }
  Status hide() override { return record("hide"), Status{}; }
  Status start_dragging() override { return record("start_dragging"), Status{}; }
  Status evaluate_script(std::string script) override {
    return record("evaluate_script " + script), Status{};
  }
  Status load_url(std::string url) override { return record("load_url " + url), Status{}; }
  Result<std::string> url() override { return shown_url; }

  // Returns a copy made under the lock, so a test can poll while another thread, such as the
  // reveal watchdog's, is still recording.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  Result<bool> visible_answer = false;
  std::string shown_url;
  Status show_answer;
  Status focus_answer;

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::string label_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeBackend final : public platform::Backend {
 public:
  // An error in run_answer returns before on_ready, like a toolkit that cannot start, though runs
  // has already been counted. An error from on_ready takes precedence over the exit code.
  Result<int> run(std::function<Status()> on_ready) override {
    ++runs;
    if (!run_answer.ok()) return run_answer.error();
    Status ready = on_ready();
    if (!ready) return ready.error();
    return *run_answer;
  }
  // A refused creation leaves no trace in specs or windows. Reusing a label replaces the window in
  // the map, while specs keeps both entries.
  Result<platform::WindowHandle> create_window(platform::WindowOptions options) override {
    if (!create_answer.ok()) return create_answer.error();
    specs.push_back(options);
    auto window = std::make_shared<FakeWindow>(options.label);
    windows[options.label] = window;
    return platform::WindowHandle(window);
  }
  std::optional<platform::WindowHandle> find_window(std::string_view label) override {
    auto found = windows.find(std::string(label));
    if (found == windows.end()) return std::nullopt;
    return platform::WindowHandle(found->second);
  }
  // Runs the task at once on the caller's thread, so its effects are visible when this returns.
  void post_to_ui(std::function<void()> task) override { task(); }
  void quit(int) override {}
  // Hands back the menu that was replaced, which is null the first time.
  Result<menu::MenuNodePtr> set_application_menu(menu::MenuNodePtr menu) override {
    return std::exchange(app_menu, std::move(menu));
  }
  menu::MenuNodePtr application_menu() override { return app_menu; }
  void set_menu_activation_handler(std::function<void(const std::string&)> handler) override {
    menu_activation = std::move(handler);
  }

  int runs = 0;
  Result<int> run_answer = 0;
  Status create_answer;
  std::vector<platform::WindowOptions> specs;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  menu::MenuNodePtr app_menu;
  std::function<void(const std::string&)> menu_activation;
};

}  // namespace mervo::testing_support
