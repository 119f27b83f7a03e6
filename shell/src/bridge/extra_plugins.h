#pragma once
// Plugins added to every bridge made afterwards, after the built-in ones.
// A test host registers its test-only commands here before start-up; the
// shipped program registers none.

#include <optional>
#include <vector>

#include "bridge/invoke_key.h"
#include "bridge/plugin.h"

namespace mervo::bridge {

void add_extra_plugin(Plugin plugin);
std::vector<Plugin> extra_plugins();

// A test host may fix the invoke key of every bridge made afterwards, so
// that a test can hand the key to a frame; the shipped program never does.
void use_invoke_key(InvokeKey key);
std::optional<InvokeKey> fixed_invoke_key();

}  // namespace mervo::bridge
