#include "backend/gtk/process_launcher.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <span>

namespace mervo::platform::linux_launch {
namespace {

Error os_error(int error) { return Error{std::strerror(error)}; }

// Folders searched for a named program, in the usual search order, and for
// an application's desktop entry.
constexpr const char* kProgramFolders[] = {"/usr/local/bin", "/usr/bin", "/bin", "/snap/bin"};
constexpr const char* kDesktopEntryFolders[] = {"/usr/local/share/applications", "/usr/share/applications",
                                                "/var/lib/snapd/desktop/applications"};

struct ProgramChoice {
  // A program run with the leading arguments and the target, or (when
  // desktop_entry) an application started from its desktop entry with
  // `gio launch <entry> <target>`, which answers once the application has
  // started, as macOS's `open -a` does; running a browser's own program
  // would hold the call for as long as the browser runs.
  const char* name;
  std::vector<std::string> leading_arguments;
  bool desktop_entry = false;
};

struct ApplicationPrograms {
  const char* application;
  std::vector<ProgramChoice> choices;  // the first one installed wins
};

ProgramChoice entry(const char* file) { return {file, {}, true}; }

// "open" and "start" name the default handler of macOS and Windows; on
// Linux that is xdg-open. GNOME's own opener is now `gio open`.
const std::vector<ApplicationPrograms>& application_programs() {
  static const std::vector<ApplicationPrograms> table = {
      {"open", {{"xdg-open", {}}}},
      {"start", {{"xdg-open", {}}}},
      {"xdg-open", {{"xdg-open", {}}}},
      {"gio", {{"gio", {"open"}}}},
      {"gnome-open", {{"gnome-open", {}}, {"gio", {"open"}}}},
      {"kde-open", {{"kde-open", {}}, {"kde-open5", {}}}},
      {"wslview", {{"wslview", {}}}},
      {"Firefox", {entry("firefox.desktop"), entry("firefox-esr.desktop"), entry("firefox_firefox.desktop")}},
      {"Google Chrome", {entry("google-chrome.desktop"), entry("google-chrome-beta.desktop")}},
      {"Chromium",
       {entry("chromium.desktop"), entry("chromium-browser.desktop"), entry("chromium_chromium.desktop")}},
      {"Safari", {}},
  };
  return table;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string command_text(const ChildProgram& program) {
  std::string text = program.path;
  for (const std::string& argument : program.arguments) text += " " + argument;
  return text;
}

void close_descriptors_from(unsigned first, unsigned last) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  rlimit limit{};
  unsigned end = last;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur - 1 < end) {
    end = static_cast<unsigned>(limit.rlim_cur - 1);
  }
  for (unsigned fd = first; fd <= end; ++fd) ::close(static_cast<int>(fd));
}

// In the child, after fork: only async-signal-safe calls. Points the
// standard streams at /dev/null, closes every other descriptor but the
// report pipe (close-on-exec), restores default signal handling and runs
// the program. Reports errno through the pipe when it cannot.
[[noreturn]] void become_program(char* const* argv, int report_fd) {
  int report = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
  if (report < 0) report = report_fd;
  int failure = 0;
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    failure = errno;
  } else {
    for (int stream = 0; stream <= 2; ++stream) {
      if (::dup2(null_fd, stream) < 0) failure = errno;
    }
  }
  if (failure == 0) {
    const unsigned keep = static_cast<unsigned>(report);
    close_descriptors_from(3, keep - 1);
    close_descriptors_from(keep + 1, ~0U);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      ::sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv);
    failure = errno;
  }
  (void)!::write(report, &failure, sizeof failure);
  ::_exit(127);
}

// Starts the program (detached or as a direct child) and waits until it
// has been executed. Answers the direct child's pid, or 0 when detached.
Result<pid_t> start_program(const ChildProgram& program, bool detached) {
  std::vector<std::string> words{program.path};
  words.insert(words.end(), program.arguments.begin(), program.arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return os_error(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return os_error(error);
  }
  if (child == 0) {
    ::close(report[0]);
    if (detached) {
      int failure = 0;
      if (::setsid() < 0) failure = errno;
      const pid_t program_pid = failure == 0 ? ::fork() : -1;
      if (program_pid < 0 && failure == 0) failure = errno;
      if (failure != 0) {
        (void)!::write(report[1], &failure, sizeof failure);
        ::_exit(127);
      }
      if (program_pid > 0) ::_exit(0);
    }
    become_program(argv.data(), report[1]);
  }
  ::close(report[1]);
  int failure = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  const bool failed = got == static_cast<ssize_t>(sizeof failure);
  if (detached || failed) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (failed) return os_error(failure);
  return detached ? 0 : child;
}

}  // namespace

Status spawn_detached(const ChildProgram& program) {
  auto started = start_program(program, /*detached=*/true);
  if (!started) return started.error();
  return {};
}

Status run_to_end(const ChildProgram& program) {
  auto started = start_program(program, /*detached=*/false);
  if (!started) return started.error();
  int status = 0;
  while (::waitpid(*started, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) {
    return Error{"the launcher `" + command_text(program) + "` was ended by signal " +
                 std::to_string(WTERMSIG(status))};
  }
  return Error{"the launcher `" + command_text(program) + "` ended with exit status " +
               std::to_string(WEXITSTATUS(status))};
}

static std::optional<std::string> find_in(std::span<const char* const> folders, const char* name,
                                          bool executable) {
  for (const char* folder : folders) {
    std::string path = std::string(folder) + "/" + name;
    if (executable ? is_executable_file(path) : is_regular_file(path)) return path;
  }
  return std::nullopt;
}

Result<ChildProgram> program_for_application(const std::string& application, const std::string& target) {
  for (const ApplicationPrograms& entry : application_programs()) {
    if (application != entry.application) continue;
    if (entry.choices.empty()) return Error{application + " is not available on Linux"};
    std::string looked_for;
    for (const ProgramChoice& choice : entry.choices) {
      looked_for += (looked_for.empty() ? "" : ", ") + std::string(choice.name);
      if (!choice.desktop_entry) {
        auto path = find_in(kProgramFolders, choice.name, true);
        if (!path) continue;
        ChildProgram program{std::move(*path), choice.leading_arguments};
        program.arguments.push_back(target);
        return program;
      }
      auto desktop_entry = find_in(kDesktopEntryFolders, choice.name, false);
      auto gio = find_in(kProgramFolders, "gio", true);
      if (!desktop_entry || !gio) continue;
      return ChildProgram{std::move(*gio), {"launch", std::move(*desktop_entry), target}};
    }
    return Error{"no program for " + application + " is installed (looked for " + looked_for + ")"};
  }
  return Error{"unknown application " + application};
}

namespace {

class SystemLauncher final : public Launcher {
 public:
  Status open_detached(const std::string& target) override {
    return spawn_detached(ChildProgram{kDefaultHandler, {target}});
  }

  Status open_with(const std::string& target, const std::string& application) override {
    auto program = program_for_application(application, target);
    if (!program) return program.error();
    return run_to_end(*program);
  }
};

}  // namespace
}  // namespace mervo::platform::linux_launch

namespace mervo::platform {

std::shared_ptr<Launcher> make_launcher() { return std::make_shared<linux_launch::SystemLauncher>(); }

}  // namespace mervo::platform
