#include "runtime/app.h"

#include "bridge/commands/event_commands.h"
#include "bridge/table_access.h"
#include "pages/local_origin.h"

namespace mervo::runtime {

Result<platform::WindowHandle> App::build_window(platform::WindowOptions options) {
  if (Status completed = complete_webview_options(*this, options.webview); !completed)
    return completed.error();
  // The window's own events reach the page listeners; the window's own
  // handler, if any, hears them first.
  auto page_bridge = this->page_bridge();
  if (!page_bridge) return page_bridge.error();
  options.on_window_event = [shared_bridge = *page_bridge, label = options.label,
                             own = std::move(options.on_window_event)](const platform::WindowEvent& event) {
    const bool kept_by_window = own && own(event);
    const bool kept_by_page = bridge::deliver_window_event(shared_bridge->events(), label, event);
    if (event.kind == platform::WindowEvent::Kind::destroyed) shared_bridge->release_window(label);
    return kept_by_window || kept_by_page;
  };
  // What a document held through the bridge goes with it: the next
  // document of the web view starts with nothing of the one before.
  options.webview.on_page_load =
      [shared_bridge = *page_bridge, label = options.webview.label,
       own = std::move(options.webview.on_page_load)](const platform::PageLoadEvent& event) {
        if (event.kind == platform::PageLoadKind::committed) shared_bridge->release_page(label);
        if (own) own(event);
      };
  return backend_.create_window(std::move(options));
}

menu::ItemAction App::menu_action(std::string_view item_id) {
  if (!assembly_.menu_actions()) return nullptr;
  MenuAction action = assembly_.menu_actions()(item_id);
  if (!action) return nullptr;
  return [this, alive = lifetime(), action = std::move(action)] {
    if (!alive.expired()) action(*this);
  };
}

Result<std::shared_ptr<bridge::Bridge>> App::page_bridge() {
  if (bridge_) return bridge_;
  bridge::BridgeParts parts{
      .identity = {package().name, package().version.to_string(), config().identifier},
      .app_plugins = assembly().plugins(),
      .app_handler = assembly().page_command_handler().value_or(nullptr),
      .access = std::make_shared<bridge::TableAccessPolicy>(context().permissions),
      .backend = &backend_,
      // A page's item with the id of one of the shell's own carries its action too.
      .item_action = [this, alive = lifetime()](std::string_view item_id) -> menu::ItemAction {
        return alive.expired() ? nullptr : menu_action(item_id);
      },
      .open_link = assembly().link_opener(),
  };
  auto made = bridge::Bridge::create(std::move(parts));
  if (!made) return made.error();
  bridge_ = std::move(*made);
  return bridge_;
}

Status complete_webview_options(App& app, platform::WebviewOptions& webview) {
  // The page bridge puts its scripts (bridge creation, transport, metadata,
  // the core bundle, then each plugin's page script in registration order)
  // ahead of the window's own initialization scripts, and answers the ipc
  // scheme and the ipc message handler. Each web view fills its own window
  // and carries that window's label.
  auto page_bridge = app.page_bridge();
  if (!page_bridge) return page_bridge.error();
  (*page_bridge)->attach(webview, webview.label);

  // Custom schemes every web view carries are added to
  // webview.scheme_handlers here.
  webview.scheme_handlers.emplace(
      std::string(pages::kLocalOriginScheme),
      pages::make_local_origin_handler(app.context().pages, pages::window_origin_of(webview.url)));
  return {};
}

}  // namespace mervo::runtime
