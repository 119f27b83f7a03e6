/*
 * Carries a page call into a command and turns the command's result into a reply. An Invocation
 * owns its call, shares the channel data and grants, and reaches the calling window by label
 * through the backend. A Plugin maps command names to bodies that receive such an Invocation.
 */
#include "bridge/plugin.h"

namespace mervo::bridge {

Invocation::Invocation(PageCall call, std::string command_name, platform::Backend* backend,
                       std::shared_ptr<ChannelDataStore> channel_data, TravellingGrants grants)
    : call_(std::move(call)),
      command_name_(std::move(command_name)),
      backend_(backend),
      channel_data_(std::move(channel_data)),
      grants_(std::move(grants)) {}

std::optional<platform::WindowHandle> Invocation::window() const {
  if (backend_ == nullptr) return std::nullopt;
  return backend_->find_window(call_.window_label);
}

Result<Channel> Invocation::channel(std::string_view key) const {
  auto id = arguments().required<ChannelId>(key);
  if (!id) return id.error();
  return open_channel(*id);
}

Channel Invocation::open_channel(ChannelId id) const {
  // The sink captures copies, not the Invocation, so it may be used after the call has ended; the
  // backend must outlive it. The window is looked up for each script, and a script for a window
  // that is gone is dropped.
  platform::Backend* backend = backend_;
  std::string window_label = call_.window_label;
  ScriptSink sink = [backend, window_label](std::string script) {
    if (backend == nullptr) return;
    if (auto window = backend->find_window(window_label)) {
      (void)(*window)->evaluate_in_world(std::move(script));
    }
  };
  return Channel(id, std::move(sink), channel_data_, call_.page_token, call_.webview_label);
}

PageCallReply to_reply(Result<Json> result) {
  if (!result) return PageCallReply::failure(result.error().message);
  return PageCallReply::success(*result);
}

Plugin& Plugin::add(std::string command, Execution execution, CommandBody body) {
  // Adding a name again replaces the earlier command.
  commands_.insert_or_assign(std::move(command), Command{execution, std::move(body)});
  return *this;
}

// The pointer stays valid while other commands are added, as map nodes do not move.
const Command* Plugin::find(std::string_view command) const {
  const auto found = commands_.find(command);
  return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace mervo::bridge
