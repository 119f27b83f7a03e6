/*
 * Answers the platform interfaces in memory, so bridge code can run in a test and the test can
 * then read back what it asked for. A test adds windows by label, hands the backend to the code
 * under test, and afterwards reads counters and copied lists. A mutex in each window guards its
 * recorded state, and another in the backend guards the menu state. The window map has no lock, so
 * windows must be added before another thread looks them up.
 */
#pragma once
// A window shell without windows on screen: records what the bridge asks of
// its one window.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"

namespace mervo::bridge::testing {

// Showing, focusing and hiding succeed without a trace, so is_visible() answers true even after
// hide().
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
    // Counted before the failure is considered, so drags() includes refused attempts: one good
    // drag and one failing drag make 2.
    ++drags_;
    if (drag_failure_) return make_error(*drag_failure_);
    return {};
  }
  // Later drags fail with this text, as when no button is held.
  void fail_drags_with(std::string message) {
    std::lock_guard lock(mutex_);
    // Stays set for all later drags. An empty text makes them fail too, since only the presence of
    // a value is tested.
    drag_failure_ = std::move(message);
  }
  Status evaluate_script(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    return {};
  }
  // Kept in a list apart from evaluate_script's, so a test can tell which of the two ways a script
  // was sent.
  Status evaluate_in_world(std::string script) override {
    std::lock_guard lock(mutex_);
    world_scripts_.push_back(std::move(script));
    return {};
  }
  // Returns a copy taken under the lock, so the caller can walk it while another thread adds
  // scripts. It doesn't follow later additions.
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
    // Counts requests, not changes: asking twice for the same state adds 2. set_flags() leaves
    // this count alone, so a test can arrange a starting state with it.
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
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<std::string> world_scripts_;
  int drags_ = 0;
  std::optional<std::string> drag_failure_;
  platform::WindowFlags flags_;
  int maximize_requests_ = 0;
  // At 1, physical and logical positions are the same numbers until a test sets another factor.
  double scale_factor_ = 1;
};

class FakeBackend : public platform::Backend {
 public:
  // The caller and the map share one window, so the test reads what the bridge wrote. Adding a
  // label again replaces the map's entry, while holders of the older window keep it.
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    windows_[label] = window;
    return window;
  }
  // Drops the callback without calling it, so work handed to run() doesn't happen here.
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
    // The map is ordered, so labels come out sorted, not in the order they were added.
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }
  // Runs the task on the calling thread before returning. Its effects are there at once, but a
  // caller holding a lock that the task takes would deadlock.
  void post_to_ui(std::function<void()> task) override { task(); }
  void quit(int) override {}

  Result<menu::MenuNodePtr> set_application_menu(menu::MenuNodePtr menu) override {
    std::lock_guard lock(menu_mutex_);
    // Storing the new menu and answering the old one is a single step under the lock. The first
    // call answers the initial null pointer.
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
    // The label is copied because the view may not outlive the call. It isn't checked against the
    // known windows.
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

 private:
  mutable std::mutex menu_mutex_;
  menu::MenuNodePtr app_menu_;
  int menu_changes_ = 0;
  std::vector<Popup> popups_;

  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
};

}  // namespace mervo::bridge::testing
