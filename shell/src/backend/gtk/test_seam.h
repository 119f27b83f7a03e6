#pragma once
// Test-only construction of the GTK backend. Only the end-to-end test host
// calls this; the shipped start-up uses make_backend() and reads no setting
// of its own.

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace mervo::platform::gtk_testing {

struct NetworkSettings {
  // Every http and https request goes through this proxy ("http://127.0.0.1:PORT").
  std::string proxy_uri;
  // A PEM certificate trusted for exactly these hosts, on top of the system's.
  std::string certificate_pem_path;
  std::vector<std::string> certificate_hosts;
  // Prints "finished URL" on standard output for every finished main-frame
  // load, so that tests can follow pages the harness does not serve.
  bool report_finished_loads = false;
  // The first this many world messages are rejected as an engine that
  // cannot deliver them would, so that the fallback transport can be tested.
  int rejected_world_messages = 0;
  // Prints on standard output, read from the widgets on screen: for each
  // menu shown, "menu-item X Y WIDTH HEIGHT LABEL" per item (root
  // coordinates) and then "menu-shown"; "menu-closed" when a menu opened
  // by the shell or a page has closed; for each About dialog shown,
  // "about-dialog NAME|VERSION".
  bool report_menus = false;
};

std::unique_ptr<Backend> make_backend_with_network(NetworkSettings settings);

}  // namespace mervo::platform::gtk_testing
