#pragma once
// Handing a target (a web address, a mail or telephone address) to another
// program of the system: the default handler for its kind, or a named
// application. Used by the open command of the shell plugin and by the
// menu's documentation item.

#include <memory>
#include <string>

#include "common/result.h"

namespace mervo::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Any thread. Starts the system's default handler for target as a process
  // of its own (own session, standard streams to nothing, no descriptor of
  // the shell), and returns as soon as it has started without waiting for
  // it. Fails with the operating system's error text when it cannot start.
  virtual Status open_detached(const std::string& target) = 0;

  // Any thread; blocks until the program ends. Opens target with the named
  // application, one of the open command's application names: "open",
  // "start", "xdg-open", "gio", "gnome-open", "kde-open", "wslview",
  // "Firefox", "Google Chrome", "Chromium", "Safari". Fails when the system
  // has no program for the name, when it cannot start, or when it ends
  // unsuccessfully (a text naming the launcher command and its status).
  virtual Status open_with(const std::string& target, const std::string& application) = 0;
};

// The system's launcher. Defined by the backend that the build selects.
std::shared_ptr<Launcher> make_launcher();

}  // namespace mervo::platform
