#pragma once
// The end-to-end test hosts' window shell: the GTK backend, with what the
// harness needs to drive and watch it. Built only with the tests; the
// shipped program has none of this.

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace mervo::testing {

struct TestBackendOptions {
  // Every http and https request goes through this proxy ("http://127.0.0.1:PORT").
  std::string proxy_uri;
  // A PEM certificate trusted for exactly these hosts, on top of the system's.
  std::string certificate_pem_path;
  std::vector<std::string> certificate_hosts;
  // Prints "finished URL" on standard output for every finished main-frame
  // load, so that tests can follow pages the harness does not serve.
  bool report_finished_loads = false;
  // The first this many world messages are refused as an engine that
  // cannot deliver them would, so that the fallback transport can be tested.
  int refused_world_messages = 0;
  // Prints on standard output, read from the widgets on screen: for each
  // menu shown, "menu-item X Y WIDTH HEIGHT LABEL" per item (root
  // coordinates) and then "menu-shown"; "menu-closed" when a menu opened
  // by the shell or a page has closed; for each About dialog shown,
  // "about-link X Y WIDTH HEIGHT TEXT" per label holding a link, then
  // "about-dialog NAME|VERSION"; "about-link-to-desktop LINK" when a link of
  // the dialog was left to the toolkit's own handling (the test host takes
  // it there instead of the desktop).
  bool report_menus = false;
  // How long a permission prompt waits before it denies; 0 keeps the
  // shell's own time.
  unsigned permission_timeout_seconds = 0;
  // Prints "startup-step NAME SECONDS" (monotonic clock) on standard output
  // at each main step of the start-up (report_startup_step).
  bool report_startup = false;
};

// With report_startup, prints the step: the backend reports its own, the
// test hosts those before it (main, the context's construction).
void report_startup_step(const char* name);
void report_startup_step(const char* name, double seconds);
// Seconds on the monotonic clock, as the steps are reported.
double startup_clock();
// Turns the reports on before the backend is made (report_startup does too).
void enable_startup_reports();

// Every test backend also prints "navigation-refused URL" for each page's
// navigation that the shell refused, and, for the origin bar,
// "origin-bar-button X Y WIDTH HEIGHT LABEL" per button (root coordinates,
// once drawn) followed by "origin-bar ORIGIN secure|not-secure" when it
// shows, "origin-bar-hidden" when it hides; "find-bar open|closed FOCUS"
// when the find bar opens or closes (FOCUS: the type name of the window's
// focus widget then) and "find-count TEXT" when its match count changes.
// For the permission prompt, "permission-prompt-button X Y WIDTH HEIGHT
// LABEL" per button (root coordinates, once drawn) followed by
// "permission-prompt TEXT" when it shows, "permission-prompt-closed" when it
// hides; "capture-indicator shown TEXT" and "capture-indicator hidden" as
// the capture indicator changes. Web views use the engine's mock camera
// and microphone.
// Each line read on its standard input is an address that the main window
// loads as the shell's own load (Window::load_url).

std::unique_ptr<platform::Backend> make_test_backend(TestBackendOptions options);

}  // namespace mervo::testing
