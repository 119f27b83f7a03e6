#include "bridge/extra_plugins.h"

#include <mutex>

namespace mervo::bridge {
namespace {

std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Plugin>& registry() {
  static std::vector<Plugin> plugins;
  return plugins;
}

}  // namespace

void add_extra_plugin(Plugin plugin) {
  std::lock_guard lock(registry_mutex());
  registry().push_back(std::move(plugin));
}

std::vector<Plugin> extra_plugins() {
  std::lock_guard lock(registry_mutex());
  return registry();
}

}  // namespace mervo::bridge
