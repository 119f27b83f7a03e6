#include "bridge/dispatcher.h"

#include "bridge/pending_uploads.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace mervo::bridge {
namespace {

// Calls the reply function at most once, whichever path answers.
class OnceReply {
 public:
  explicit OnceReply(ReplyFn reply) : reply_(std::move(reply)) {}
  void operator()(PageCallReply reply) {
    // The exchange is atomic: if two threads answer together, one sees false and goes on, while
    // the other sees true and returns.
    if (answered_.exchange(true)) return;
    reply_(std::move(reply));
  }

 private:
  ReplyFn reply_;
  std::atomic<bool> answered_{false};
};

// A command that throws (a library exception) still answers once.
PageCallReply run_command(const CommandBody& body, Invocation& invocation) {
  try {
    return body(invocation);
  } catch (const std::exception& error) {
    return PageCallReply::failure(error.what());
  }
}

}  // namespace

// "plugin:window|title|x" gives the plugin "window" and the command "title", dropping what follows
// the second bar; "plugin:window" gives an empty command; "quit" is an application command. The
// returned views point into identifier, which must outlive them.
CommandTarget split_command(std::string_view identifier) {
  constexpr std::string_view kPrefix = "plugin:";
  if (identifier.size() < kPrefix.size() || !identifier.starts_with(kPrefix)) {
    return CommandTarget{false, {}, identifier};
  }
  std::string_view rest = identifier.substr(kPrefix.size());
  const auto first_bar = rest.find('|');
  if (first_bar == std::string_view::npos) return CommandTarget{true, rest, {}};
  std::string_view plugin = rest.substr(0, first_bar);
  std::string_view command = rest.substr(first_bar + 1);
  const auto second_bar = command.find('|');
  if (second_bar != std::string_view::npos) command = command.substr(0, second_bar);
  return CommandTarget{true, plugin, command};
}

Dispatcher::Dispatcher(DispatcherParts parts)
    : key_(std::move(parts.key)),
      access_(std::move(parts.access)),
      plugins_(std::move(parts.plugins)),
      app_handler_(std::move(parts.app_handler)),
      backend_(parts.backend),
      diagnostics_(parts.diagnostics),
      uploads_(std::make_shared<PendingUploads>()),
      runtime_(parts.async_workers) {}

// Plugins are searched in registration order, so the first of two with the same name wins. The
// pointer refers to an element of plugins_.
const Plugin* Dispatcher::find_plugin(std::string_view name) const {
  for (const Plugin& plugin : plugins_) {
    if (plugin.name() == name) return &plugin;
  }
  return nullptr;
}

void Dispatcher::report_key_mismatch() const {
  if (diagnostics_ == nullptr) return;
  std::uint64_t dropped = 0;
  {
    std::lock_guard lock(mismatch_mutex_);
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> elapsed = now - mismatch_checked_;
    mismatch_checked_ = now;
    // The allowance grows by one per elapsed second up to the burst. Of six mismatches at once,
    // five take it from 5 to 0 and are written; the sixth is just counted. If a seventh comes a
    // second later, its line reports 2 calls.
    mismatch_allowance_ = std::min<double>(kMismatchLineBurst, mismatch_allowance_ + elapsed.count());
    ++mismatches_unreported_;
    if (mismatch_allowance_ < 1) return;
    mismatch_allowance_ -= 1;
    // The count is taken and reset under the lock, while the writing happens after it, so a slow
    // stream does not hold up other threads at the mutex.
    dropped = std::exchange(mismatches_unreported_, 0);
  }
  if (dropped == 1) {
    std::fputs("mervo: dropped a page call whose invoke key did not match\n", diagnostics_);
  } else {
    std::fprintf(diagnostics_, "mervo: dropped %llu page calls whose invoke key did not match\n",
                 static_cast<unsigned long long>(dropped));
  }
  std::fflush(diagnostics_);
}

std::optional<KeyAdmission> Dispatcher::admit(std::string_view invoke_key) const {
  if (!key_.matches(invoke_key)) {
    report_key_mismatch();
    return std::nullopt;
  }
  return KeyAdmission();
}

DispatchOutcome Dispatcher::dispatch(PageCall call, ReplyFn reply) {
  // The key first: a call without it must learn nothing, not even a refusal.
  const std::optional<KeyAdmission> admitted = admit(call.invoke_key);
  if (!admitted) return DispatchOutcome::dropped;
  dispatch(*admitted, std::move(call), std::move(reply));
  return DispatchOutcome::answered_or_pending;
}

void Dispatcher::dispatch(KeyAdmission, PageCall call, ReplyFn reply_fn) {
  // Shared because both the queued task and the busy answer at the end need it, and its atomic
  // flag makes it uncopyable.
  auto reply = std::make_shared<OnceReply>(std::move(reply_fn));

  // Without a policy every command is refused, including application commands.
  if (access_ == nullptr) {
    (*reply)(PageCallReply::failure("Command " + call.command + " not allowed by ACL"));
    return;
  }
  Result<TravellingGrants> granted = access_->check(call);
  if (!granted) {
    (*reply)(PageCallReply::failure(granted.error().message));
    return;
  }
  TravellingGrants grants = std::move(*granted);

  const CommandTarget target = split_command(call.command);
  if (!target.is_plugin) {
    // Copied before call is moved away, because target's views point into call.command.
    std::string command(target.command);
    Invocation invocation(std::move(call), command, backend_, channel_data_, std::move(grants));
    std::optional<PageCallReply> answer;
    // A missing handler and a handler that returns nullopt both leave answer empty, which becomes
    // the "not found" failure.
    if (app_handler_) {
      try {
        answer = app_handler_(command, invocation);
      } catch (const std::exception& error) {
        answer = PageCallReply::failure(error.what());
      }
    }
    (*reply)(answer ? std::move(*answer) : PageCallReply::failure("Command " + command + " not found"));
    return;
  }

  // Handled ahead of the lookup, so a registered plugin of this name would never be reached.
  if (target.plugin == kChannelPlugin) {
    if (target.command == "fetch") {
      (*reply)(fetch_channel_data(*channel_data_, call.headers, call.page_token));
    } else {
      (*reply)(PageCallReply::failure("Command " + std::string(target.command) + " not found"));
    }
    return;
  }

  const Plugin* plugin = find_plugin(target.plugin);
  if (plugin == nullptr) {
    (*reply)(PageCallReply::failure("plugin " + std::string(target.plugin) + " not found"));
    return;
  }
  const Command* command = plugin->find(target.command);
  if (command == nullptr) {
    (*reply)(PageCallReply::failure("Command " + std::string(target.command) + " not found"));
    return;
  }

  // As above, the name needs its own copy before call is moved into the invocation.
  std::string command_name(target.command);
  if (command->execution == Execution::sync) {
    Invocation invocation(std::move(call), std::move(command_name), backend_, channel_data_,
                          std::move(grants));
    (*reply)(run_command(command->run, invocation));
    return;
  }
  // The task owns its body, invocation and grants, since it may run after this function has
  // returned.
  const bool queued = runtime_.try_spawn(
      [body = command->run, reply,
       invocation = std::make_shared<Invocation>(std::move(call), std::move(command_name), backend_,
                                                 channel_data_, std::move(grants))]() mutable {
        (*reply)(run_command(body, *invocation));
      },
      kMaxQueuedCommands);
  if (!queued) (*reply)(PageCallReply::failure(kBusyMessage));
}

}  // namespace mervo::bridge
