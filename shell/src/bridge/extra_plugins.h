#pragma once
// Plugins added to every bridge made afterwards, after the built-in ones.
// A test host registers its test-only commands here before start-up; the
// shipped program registers none.

#include <vector>

#include "bridge/plugin.h"

namespace mervo::bridge {

void add_extra_plugin(Plugin plugin);
std::vector<Plugin> extra_plugins();

}  // namespace mervo::bridge
