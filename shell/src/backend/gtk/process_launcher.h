#pragma once
// Starting other programs on Linux, for the launcher of platform/launcher.h.
// Programs are named by absolute path and started without a shell; their
// standard streams go to /dev/null and they inherit no other descriptor of
// the shell.

#include <string>
#include <vector>

#include "common/result.h"
#include "platform/launcher.h"

namespace mervo::platform::linux_launch {

struct ChildProgram {
  std::string path;                    // absolute; never looked up on the search path
  std::vector<std::string> arguments;  // after the program's own name
};

// Starts program in a session of its own through an intermediate child that
// exits at once, so the shell neither waits for it nor leaves a zombie.
// Returns once the program has been executed; fails with the operating
// system's error text when it could not be.
Status spawn_detached(const ChildProgram& program);

// Starts program and waits for it to end. Fails with the operating system's
// error text when it cannot start, and with a text naming the command and
// its exit status when it ends unsuccessfully.
Status run_to_end(const ChildProgram& program);

// The system's default handler: xdg-open at its fixed place.
inline constexpr const char* kDefaultHandler = "/usr/bin/xdg-open";

// The program that an application name of the open command stands for on
// Linux, looked up in the system's program folders (never on the search
// path); an error naming what is missing when none is installed.
Result<ChildProgram> program_for_application(const std::string& application, const std::string& target);

}  // namespace mervo::platform::linux_launch
