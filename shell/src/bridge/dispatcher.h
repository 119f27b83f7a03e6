#pragma once
// The dispatcher: every page call passes the invoke-key check and the access
// check, then goes to its plugin or to the application's command handler,
// and is answered exactly once (or, on a key mismatch, never).

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/async_runtime.h"
#include "bridge/channel.h"
#include "bridge/invoke_key.h"
#include "bridge/page_call.h"
#include "bridge/plugin.h"
#include "common/result.h"
#include "platform/backend.h"

namespace mervo::bridge {

class PendingUploads;

// The access check on page calls: origin classification, grant lookup and
// the decision whether the call needs a grant. Admits a call with the
// grants that travel with it, or refuses it with the text the page
// receives.
class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;
  virtual Result<TravellingGrants> check(const PageCall& call) const = 0;
};

// A command identifier taken apart: "plugin:" + plugin + "|" + command, or
// an application command.
struct CommandTarget {
  bool is_plugin = false;
  std::string_view plugin;
  std::string_view command;  // the command name, or the whole identifier
};
CommandTarget split_command(std::string_view identifier);

using ReplyFn = std::function<void(PageCallReply)>;

// Proof that a call's invoke key matched: only Dispatcher::admit makes one.
class KeyAdmission {
  friend class Dispatcher;
  KeyAdmission() = default;
};

enum class DispatchOutcome {
  answered_or_pending,  // the reply function has been or will be called once
  dropped,              // invoke key mismatch: it will never be called
};

struct DispatcherParts {
  InvokeKey key;
  std::shared_ptr<const AccessPolicy> access;
  std::vector<Plugin> plugins;  // in registration order
  PageCommandHandler app_handler;
  platform::Backend* backend = nullptr;  // may be null in tests
  std::size_t async_workers = 2;
  // Where the invoke-key mismatch line goes.
  std::FILE* diagnostics = stderr;
};

class Dispatcher {
 public:
  // Asynchronous commands waiting for a worker beyond this many fail with
  // kBusyMessage instead of queueing.
  static constexpr std::size_t kMaxQueuedCommands = 4096;
  static constexpr std::string_view kBusyMessage = "the shell is busy: too many calls are waiting";
  // Invoke-key mismatch lines: a burst of this many, then one a second.
  static constexpr int kMismatchLineBurst = 5;

  explicit Dispatcher(DispatcherParts parts);

  // The one place where an invoke key is compared. A transport admits a
  // call's key before it reads anything else of the call, so that a sender
  // without the key learns nothing, not even what is malformed. A mismatch
  // is reported and admits nothing.
  std::optional<KeyAdmission> admit(std::string_view invoke_key) const;

  // Admits call.invoke_key, then dispatches.
  DispatchOutcome dispatch(PageCall call, ReplyFn reply);
  // Dispatches a call whose key was admitted; the reply function is called
  // once.
  void dispatch(KeyAdmission admitted, PageCall call, ReplyFn reply);

  const InvokeKey& key() const { return key_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }
  const std::shared_ptr<ChannelDataStore>& channel_data() const { return channel_data_; }
  // Bytes calls waiting for the bytes their page uploads.
  const std::shared_ptr<PendingUploads>& uploads() const { return uploads_; }
  platform::Backend* backend() const { return backend_; }

 private:
  const Plugin* find_plugin(std::string_view name) const;
  // Writes the one standard-error line of a call dropped for its invoke
  // key; the line names neither key. Rate-limited: beyond the burst, calls
  // dropped meanwhile are counted in the next line written.
  void report_key_mismatch() const;

  InvokeKey key_;
  std::shared_ptr<const AccessPolicy> access_;
  std::vector<Plugin> plugins_;
  PageCommandHandler app_handler_;
  platform::Backend* backend_;
  std::FILE* diagnostics_;
  mutable std::mutex mismatch_mutex_;
  mutable double mismatch_allowance_ = kMismatchLineBurst;
  mutable std::chrono::steady_clock::time_point mismatch_checked_ = std::chrono::steady_clock::now();
  mutable std::uint64_t mismatches_unreported_ = 0;
  std::shared_ptr<ChannelDataStore> channel_data_ = std::make_shared<ChannelDataStore>();
  std::shared_ptr<PendingUploads> uploads_;
  // Last member: its destructor finishes the queued commands first.
  AsyncRuntime runtime_;
};

}  // namespace mervo::bridge
