#pragma once
// The running application: what the setup hook, menu actions and command
// handlers reach the window shell through.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "config/shell_context.h"
#include "platform/backend.h"
#include "runtime/assembly.h"

namespace mervo::runtime {

class App {
 public:
  App(platform::Backend& backend, const Assembly& assembly, const config::ShellContext& context)
      : backend_(backend), assembly_(assembly), context_(context) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Any thread.
  platform::Backend& backend() { return backend_; }
  const Assembly& assembly() const { return assembly_; }
  const config::ShellContext& context() const { return context_; }
  const config::ShellConfig& config() const { return context_.config; }
  const config::PackageDescription& package() const { return context_.package; }
  std::optional<platform::WindowHandle> get_window(std::string_view label) {
    return backend_.find_window(label);
  }

  // UI thread. Completes the web view (see complete_webview_options) and builds
  // the window; the backend's error comes back unchanged.
  Result<platform::WindowHandle> build_window(platform::WindowOptions options);

  // Any thread. Ends the event loop; the process then exits with exit_code.
  void exit(int exit_code) { backend_.quit(exit_code); }

  // Expires when the App is destroyed. Handlers that windows keep (and that
  // may be called while windows are torn down after the run) hold it and
  // do nothing once it has expired.
  std::weak_ptr<const void> lifetime() const { return lifetime_; }

  // UI thread. The page bridge that every web view of the application
  // shares (one invoke key per run), made on first use.
  Result<std::shared_ptr<bridge::Bridge>> page_bridge();

  // Any thread. The action of the shell's own menu item with this id (see
  // Assembly::set_menu_actions) for an item to carry; it does nothing once
  // the App is gone. Empty when the shell has no item of this id.
  menu::ItemAction menu_action(std::string_view item_id);

 private:
  std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
  std::shared_ptr<bridge::Bridge> bridge_;
  platform::Backend& backend_;
  const Assembly& assembly_;
  const config::ShellContext& context_;
};

// The one place where the window shell completes a web view before its
// window is built: the page scripts that every page gets ahead of the
// window's own initialization scripts, the custom schemes and the script
// message handlers that every web view carries. Fails when the page bridge
// cannot be made.
Status complete_webview_options(App& app, platform::WebviewOptions& webview);

}  // namespace mervo::runtime
