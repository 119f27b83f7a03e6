#pragma once
// The window shell as a chosen menu item sees it, recording each request
// by name ("quit", "edit copy", "about Mervo", ...).

#include <string>
#include <vector>

#include "menu/menu_model.h"

namespace mervo::testing_support {

class FakeMenuHost final : public menu::MenuHost {
 public:
  void quit() override { calls.push_back("quit"); }
  void close_window() override { calls.push_back("close_window"); }
  void minimize_window() override { calls.push_back("minimize_window"); }
  void toggle_maximized() override { calls.push_back("toggle_maximized"); }
  void toggle_fullscreen() override { calls.push_back("toggle_fullscreen"); }
  void edit(menu::EditingCommand command) override {
    static constexpr const char* kNames[] = {"copy", "cut", "paste", "select_all", "undo", "redo"};
    calls.push_back(std::string("edit ") + kNames[static_cast<int>(command)]);
  }
  void show_about(const menu::AboutRecord& about) override {
    calls.push_back("about " + about.name.value_or(""));
  }
  void minimize_all_windows() override { calls.push_back("minimize_all_windows"); }
  void restore_all_windows() override { calls.push_back("restore_all_windows"); }
  void menus_changed() override { calls.push_back("menus_changed"); }

  std::vector<std::string> calls;
};

}  // namespace mervo::testing_support
