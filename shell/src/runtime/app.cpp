#include "runtime/app.h"

#include "pages/local_origin.h"

namespace mervo::runtime {

Result<platform::WindowHandle> App::build_window(platform::WindowSpec spec) {
  complete_webview_spec(*this, spec.webview);
  return backend_.create_window(std::move(spec));
}

void complete_webview_spec(App& app, platform::WebviewSpec& webview) {
  std::vector<std::string> scripts;

  // Page bridge scripts go first (bridge creation, transport, metadata, core).

  // Each registered plugin's page script, in registration order.
  for (const Plugin& plugin : app.assembly().plugins()) {
    if (!plugin.page_script.empty()) scripts.push_back(plugin.page_script);
  }

  // The window's own initialization scripts come last.
  for (std::string& script : webview.user_scripts) scripts.push_back(std::move(script));
  webview.user_scripts = std::move(scripts);

  // Custom schemes and script message handlers every web view carries are
  // added to webview.scheme_handlers / webview.message_handlers here.
  webview.scheme_handlers.emplace(
      std::string(pages::kLocalOriginScheme),
      pages::make_local_origin_handler(app.context().pages, pages::window_origin_of(webview.url)));
}

}  // namespace mervo::runtime
