/*
 * Assembles a page bridge and ties it to web views. create() builds the event registry and menu
 * state, shares both with the built-in plugins, and hands the plugins, key and handlers to one
 * dispatcher. attach() then fills a web view's options with scripts and with handlers that lead to
 * a transport built on that dispatcher. When a document goes away, release_page() clears what was
 * kept under its web view's label.
 */
#include "bridge/bridge.h"

#include "bridge/page_scripts.h"
#include "bridge/pending_uploads.h"
#include "bridge/transport.h"

namespace mervo::bridge {
namespace {

// Event scripts reach a web view through its window (every window holds
// one web view with the window's label). The one place to change when
// events travel another way.
WebviewScriptSink event_script_sink(platform::Backend* backend) {
  // The window is looked up on each call, not kept, so a label that has no window gives an error.
  // The backend is captured as a raw pointer and must outlive the registry holding this sink.
  return [backend](const std::string& webview_label, std::string script) -> Status {
    if (backend == nullptr) return make_error("webview not found");
    auto window = backend->find_window(webview_label);
    if (!window) return make_error("webview not found");
    return (*window)->evaluate_script(std::move(script));
  };
}

}  // namespace

Result<std::shared_ptr<Bridge>> Bridge::create(BridgeParts parts) {
  std::optional<InvokeKey> key = std::move(parts.key);
  if (!key) {
    auto generated = InvokeKey::generate();
    if (!generated) return generated.error();
    key = std::move(*generated);
  }
  auto events = std::make_shared<EventRegistry>(event_script_sink(parts.backend));
  auto menus = std::make_shared<MenuGroupState>();
  menus->item_action = std::move(parts.item_action);
  menus->open_link = std::move(parts.open_link);
  std::vector<Plugin> plugins = std::move(parts.app_plugins);
  // The list already holds the application's plugins, so the built-in ones land behind them.
  // events and menus are copied as shared pointers here, which lets the plugins and the Bridge
  // below work on the same state.
  for (Plugin& plugin : builtin_plugins(parts.identity, events, menus)) plugins.push_back(std::move(plugin));

  DispatcherParts dispatcher_parts{
      .key = std::move(*key),
      .access = std::move(parts.access),
      .plugins = std::move(plugins),
      .app_handler = std::move(parts.app_handler),
      .backend = parts.backend,
  };
  // The constructor is private, out of reach of std::make_shared, hence the plain new.
  return std::shared_ptr<Bridge>(new Bridge(std::make_shared<Dispatcher>(std::move(dispatcher_parts)),
                                            std::move(events), std::move(menus)));
}

void Bridge::release_page(const std::string& webview_label) const {
  menus_->resources->drop_webview(webview_label);
  events_->forget_webview(webview_label);
  // Matched by label alone, not by page token: run after the next document has begun to receive
  // data, this would drop that document's messages too.
  dispatcher_->channel_data()->release_webview(webview_label);
  dispatcher_->uploads()->release_webview(webview_label);
}

std::vector<std::string> Bridge::page_scripts(const std::string& window_label,
                                              const std::string& webview_label) const {
  PageScriptInputs inputs{.window_label = window_label, .webview_label = webview_label};
  for (const Plugin& plugin : dispatcher_->plugins()) inputs.plugin_scripts.push_back(plugin.page_script());
  return bridge_page_scripts(inputs);
}

void Bridge::attach(platform::WebviewOptions& options, const std::string& window_label) const {
  std::vector<std::string> scripts = page_scripts(window_label, options.label);
  for (std::string& script : options.user_scripts) scripts.push_back(std::move(script));
  options.user_scripts = std::move(scripts);

  // The key and the message handler live in an isolated world of the top
  // frame only: no page script and no other frame reaches either.
  options.script_world = std::string(wire::kScriptWorld);
  std::vector<std::string> world_scripts = bridge_world_scripts(dispatcher_->key());
  for (std::string& script : options.world_scripts) world_scripts.push_back(std::move(script));
  options.world_scripts = std::move(world_scripts);

  // Both handlers share this transport and keep it alive through their captures. options.label
  // must be final by now, since the transport and the page scripts are built with it.
  auto transport = std::make_shared<IpcTransport>(dispatcher_, window_label, options.label);
  options.scheme_handlers[std::string(wire::kScheme)] = [transport](platform::SchemeRequest request,
                                                                    platform::SchemeResponder respond) {
    transport->handle_request(std::move(request), std::move(respond));
  };
  options.world_message_handlers[std::string(wire::kMessageHandler)] =
      [transport](const platform::WorldMessage& message, platform::WorldReplier reply) {
        transport->handle_world_message(message, std::move(reply));
      };
}

}  // namespace mervo::bridge
