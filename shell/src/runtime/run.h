#pragma once

#include <memory>
#include <string>

#include "config/shell_context.h"
#include "platform/backend.h"
#include "runtime/assembly.h"

namespace mervo::runtime {

struct RunFailure {
  enum class Kind {
    setup,  // the setup hook returned an error
    run,    // the event loop could not run
  };
  Kind kind = Kind::run;
  Error error;

  // The window shell's description: for a setup failure
  // "error encountered during setup hook: " + the hook's text.
  std::string describe() const;
};

// Runs the event loop on the calling thread, which becomes the UI thread;
// the setup hook runs once when the loop is ready. When the loop ends the
// process exits with the loop's exit code: this returns only on failure.
RunFailure run(Assembly assembly, config::ShellContext context, std::unique_ptr<platform::Backend> backend);

// As run(), but returns the loop's exit code instead of ending the process.
Result<int> run_until_exit(Assembly assembly, config::ShellContext context, platform::Backend& backend,
                           RunFailure::Kind* failure_kind = nullptr);

}  // namespace mervo::runtime
