#pragma once
// Command groups ("plugins") as the dispatcher sees them: a name, an
// optional page script, and the commands it serves.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/arguments.h"
#include "bridge/channel.h"
#include "bridge/page_call.h"
#include "common/result.h"
#include "permissions/permission_table.h"
#include "platform/backend.h"

namespace mervo::bridge {

// The grants that admitted a call, in table order; null when it needed
// none and the lookup found none. Shared, never copied per call.
using TravellingGrants = std::shared_ptr<const std::vector<permissions::CommandGrant>>;

// One call on its way into a command: the call itself and what the shell
// supplies (the calling window, channels).
class Invocation {
 public:
  Invocation(PageCall call, std::string command_name, platform::Backend* backend,
             std::shared_ptr<ChannelDataStore> channel_data, TravellingGrants grants = nullptr);

  const PageCall& call() const { return call_; }
  // The command name as the arguments' messages name it.
  const std::string& command_name() const { return command_name_; }
  Arguments arguments() const { return Arguments(call_.body, command_name_); }

  // The window that holds the calling web view, if it still exists.
  std::optional<platform::WindowHandle> window() const;
  platform::Backend* backend() const { return backend_; }

  // Reads a channel argument and opens the channel to the calling page.
  Result<Channel> channel(std::string_view key) const;
  // Opens a channel already read (one nested inside another argument).
  Channel open_channel(ChannelId id) const;

  // The grants that travel with the call (commands with scope arguments
  // read their scopes through them).
  const TravellingGrants& grants() const { return grants_; }

 private:
  PageCall call_;
  std::string command_name_;
  platform::Backend* backend_;
  std::shared_ptr<ChannelDataStore> channel_data_;
  TravellingGrants grants_;
};

enum class Execution {
  sync,   // on the thread that delivered the call (the UI thread)
  async,  // as a task of the async runtime
};

using CommandBody = std::function<PageCallReply(Invocation&)>;

struct Command {
  Execution execution = Execution::sync;
  CommandBody run;
};

// The reply of a command that produces a JSON value or fails with text.
PageCallReply to_reply(Result<Json> result);

class Plugin {
 public:
  explicit Plugin(std::string name, std::string page_script = {})
      : name_(std::move(name)), page_script_(std::move(page_script)) {}

  Plugin& add(std::string command, Execution execution, CommandBody body);

  // Called once when the application starts, with the plugin's own
  // settings from the configuration (null when it has none); an error stops
  // the application.
  using Initializer = std::function<Status(const Json& settings)>;
  Plugin& set_initializer(Initializer initializer) {
    initializer_ = std::move(initializer);
    return *this;
  }
  Status initialize(const Json& settings) const { return initializer_ ? initializer_(settings) : Status{}; }

  const std::string& name() const { return name_; }
  const std::string& page_script() const { return page_script_; }
  const Command* find(std::string_view command) const;

 private:
  std::string name_;
  std::string page_script_;
  std::map<std::string, Command, std::less<>> commands_;
  Initializer initializer_;
};

// The application's own command handler: answers a call it knows, or
// nullopt when the command is not handled.
using PageCommandHandler = std::function<std::optional<PageCallReply>(std::string_view command, Invocation&)>;

}  // namespace mervo::bridge
