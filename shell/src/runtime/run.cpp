/*
 * Starts the application and turns the outcome into an exit code or a described failure.
 * run_until_exit initializes each plugin in registration order, then builds the App and enters the
 * backend's loop, whose ready callback calls the setup hook. run wraps it and ends the process on
 * success, so it returns only a RunFailure. The App refers to the function's own assembly and
 * context, which therefore outlive it.
 */
#include "runtime/run.h"

#include <cstdlib>

#include "runtime/app.h"

namespace mervo::runtime {

std::string RunFailure::describe() const {
  if (kind == Kind::setup) return "error encountered during setup hook: " + error.message;
  return error.message;
}

Result<int> run_until_exit(Assembly assembly, config::ShellContext context, platform::Backend& backend,
                           RunFailure::Kind* failure_kind) {
  // The registered plugins start first, each with its own settings.
  for (const Plugin& plugin : assembly.plugins()) {
    const auto settings = context.config.plugin_settings.find(plugin.name());
    Status started = plugin.initialize(
        settings != context.config.plugin_settings.end() ? settings->second : bridge::Json(nullptr));
    if (!started) {
      // A plugin that fails stops the start before the loop is entered, and counts as a run
      // failure, not a setup one.
      if (failure_kind) *failure_kind = RunFailure::Kind::run;
      return started.error();
    }
  }
  App app(backend, assembly, context);
  bool setup_failed = false;
  auto exit_code = backend.run([&]() -> Status {
    // No window is declared in the configuration, so the hook runs first.
    if (!assembly.setup_hook()) return {};
    Status status = (*assembly.setup_hook())(app);
    // The loop returns just an error, so this flag is what tells a hook failure from a loop
    // failure afterwards.
    if (!status) setup_failed = true;
    return status;
  });
  if (!exit_code && failure_kind) {
    *failure_kind = setup_failed ? RunFailure::Kind::setup : RunFailure::Kind::run;
  }
  return exit_code;
}

RunFailure run(Assembly assembly, config::ShellContext context, std::unique_ptr<platform::Backend> backend) {
  RunFailure::Kind kind = RunFailure::Kind::run;
  auto exit_code = run_until_exit(std::move(assembly), std::move(context), *backend, &kind);
  if (exit_code) std::exit(*exit_code);
  return RunFailure{kind, exit_code.error()};
}

}  // namespace mervo::runtime
