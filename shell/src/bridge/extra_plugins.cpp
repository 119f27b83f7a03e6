/*
 * Keeps a process-wide plugin list and an optional invoke key behind one mutex. Both readers
 * return copies taken under the lock, so a later addition does not change what a caller already
 * holds.
 */
#include "bridge/extra_plugins.h"

#include <mutex>

namespace mervo::bridge {
namespace {

// Built on first use, so a call made during another file's static initialisation finds it ready.
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Plugin>& registry() {
  static std::vector<Plugin> plugins;
  return plugins;
}

std::optional<InvokeKey>& fixed_key() {
  static std::optional<InvokeKey> key;
  return key;
}

}  // namespace

void use_invoke_key(InvokeKey key) {
  std::lock_guard lock(registry_mutex());
  fixed_key() = std::move(key);
}

std::optional<InvokeKey> fixed_invoke_key() {
  std::lock_guard lock(registry_mutex());
  return fixed_key();
}

void add_extra_plugin(Plugin plugin) {
  std::lock_guard lock(registry_mutex());
  registry().push_back(std::move(plugin));
}

std::vector<Plugin> extra_plugins() {
  std::lock_guard lock(registry_mutex());
  return registry();
}

}  // namespace mervo::bridge
