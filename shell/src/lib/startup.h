#pragma once
// The start-up sequence behind run(), with the things it builds from
// outside handed in, so that a test host can run the very same sequence.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "bridge/plugin.h"
#include "config/shell_context.h"
#include "platform/backend.h"
#include "platform/launcher.h"

namespace mervo::desktop {

struct StartupDependencies {
  std::function<Result<config::ShellContext>()> build_context;
  std::function<std::unique_ptr<platform::Backend>()> make_backend;
  // Hands outside links (and the documentation address) to the system.
  std::function<std::shared_ptr<platform::Launcher>()> make_launcher;
  // Plugins registered after the shell's own; the shipped program has none.
  std::vector<bridge::Plugin> extra_plugins;
};

// What run() uses: the compiled-in context, the platform's backend and the
// system's launcher.
StartupDependencies shipped_dependencies();

void start_up(StartupDependencies dependencies);

// Writes one report line to standard error and exits with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace mervo::desktop
