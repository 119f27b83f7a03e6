/*
 * Starts real processes and checks what the launcher promises about them. The detached case is a
 * handshake through a temporary folder: the child writes its pid and waits, the test inspects it
 * through /proc, then creates "go" to let it end. The other tests check the error text for
 * programs that fail to start or end badly, and which program is chosen for an application name.
 * The inspection relies on Linux's /proc and on /bin/sh.
 */
#include "backend/gtk/process_launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace mervo::platform::linux_launch {
namespace {

namespace fs = std::filesystem;

// Reads to the end of the stream rather than asking for a size, because /proc files report a size
// of 0. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Waits for a file that another process writes (renamed into place).
bool wait_for_file(const fs::path& path) {
  // 2000 tries 10 ms apart allow about 20 seconds, which leaves room for a slow machine; a quick
  // child costs only a few tries.
  for (int i = 0; i < 2000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The child announces its pid and waits for "go"; the test looks at it
// from outside while it waits.
constexpr const char* kWaitingChild = R"sh(
echo $$ > "$1/pid.tmp" && mv "$1/pid.tmp" "$1/pid"
while [ ! -e "$1/go" ]; do sleep 0.01; done
)sh";

std::string descriptors_of(long pid) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    names.push_back(entry.path().filename().string() + "->" + fs::read_symlink(entry.path()).string());
  }
  // Directory order is unspecified, so the entries are sorted to allow comparison with one fixed
  // text.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// Splits on white space and keeps the sixth field, so it needs a command name without spaces; the
// child here appears as (sh). If the process is gone, the text is empty and stol throws.
long session_of(long pid) {
  std::istringstream stat(read_file("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  for (int i = 0; i < 6; ++i) stat >> field;  // pid (comm) state ppid pgrp session
  return std::stol(field);
}

TEST(DetachedLauncher, OwnSessionOnlyItsStreamsAndAnswersBeforeTheChildEnds) {
  char pattern[] = "/tmp/mervo-launch-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  // A descriptor without close-on-exec must not reach the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);

  // After the script, "sh" becomes $0 and the folder $1, which is where the script looks for its
  // files.
  Status started = spawn_detached(ChildProgram{"/bin/sh", {"-c", kWaitingChild, "sh", folder.string()}});
  ::close(leaked);
  ASSERT_TRUE(started.ok()) << started.error().message;
  ASSERT_TRUE(wait_for_file(folder / "pid"));
  const long pid = std::stol(read_file(folder / "pid"));
  // The call has answered while the child is still waiting for "go".
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));
  EXPECT_FALSE(fs::exists(folder / "go"));
  const long session = session_of(pid);
  // A session other than the test's own keeps the child apart from the terminal and signals of the
  // program that launched it.
  EXPECT_NE(session, static_cast<long>(::getsid(0)));
  EXPECT_NE(session, pid);  // the session's leader was the intermediate child, gone at once
  // The leaked descriptor also points to /dev/null, but it would show up as a fourth line with its
  // own number.
  EXPECT_EQ(descriptors_of(pid), "0->/dev/null\n1->/dev/null\n2->/dev/null\n");
  std::ofstream(folder / "go") << "go";
  // Watches descriptor 0 rather than the process folder, because an ended process that nobody has
  // collected yet keeps its /proc entry but has no open descriptors.
  for (int i = 0; i < 2000 && fs::exists("/proc/" + std::to_string(pid) + "/fd/0"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Must come after the wait: if "go" vanished before the child saw it, the child would loop on.
  fs::remove_all(folder);
}

TEST(DetachedLauncher, ProgramThatCannotStartFailsWithTheSystemsText) {
  Status started = spawn_detached(ChildProgram{"/nonexistent/xdg-open", {"https://mervo.io/"}});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, "No such file or directory");
}

TEST(WaitedLauncher, UnsuccessfulEndNamesTheCommandAndItsStatus) {
  EXPECT_TRUE(run_to_end(ChildProgram{"/bin/sh", {"-c", "exit 0"}}).ok());
  // The message joins the path and arguments with spaces and adds the exit status. A program that
  // never started gives the system's error text instead, as the last check shows.
  Status ended = run_to_end(ChildProgram{"/bin/sh", {"-c", "exit 3"}});
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().message, "the launcher `/bin/sh -c exit 3` ended with exit status 3");
  Status missing = run_to_end(ChildProgram{"/nonexistent/firefox", {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

// Apart from Safari, the outcome depends on what the machine has installed, so the checks for the
// other names apply only to the outcome that occurred.
TEST(ApplicationPrograms, NamesWithoutALinuxProgramFailClearly) {
  auto safari = program_for_application("Safari", "https://mervo.io/");
  ASSERT_FALSE(safari.ok());
  EXPECT_EQ(safari.error().message, "Safari is not available on Linux");
  auto wsl = program_for_application("wslview", "https://mervo.io/");
  if (!wsl.ok()) {
    EXPECT_EQ(wsl.error().message, "no program for wslview is installed (looked for wslview)");
  }
  auto gio = program_for_application("gnome-open", "https://mervo.io/");
  // Another program may be picked for gnome-open; the "open" argument is expected only when that
  // program is gio.
  if (gio.ok() && gio->path.ends_with("/gio")) {
    EXPECT_EQ(gio->arguments, (std::vector<std::string>{"open", "https://mervo.io/"}));
  }
  auto firefox = program_for_application("Firefox", "https://mervo.io/");
  if (firefox.ok()) {
    // Asserted before the indexing below, which would otherwise read past the end of a shorter
    // list.
    ASSERT_EQ(firefox->arguments.size(), 3u);
    EXPECT_EQ(firefox->arguments[0], "launch");
    EXPECT_TRUE(firefox->arguments[1].ends_with(".desktop"));
  } else {
    EXPECT_EQ(firefox.error().message,
              "no program for Firefox is installed (looked for firefox.desktop, firefox-esr.desktop, "
              "firefox_firefox.desktop)");
  }
}

}  // namespace
}  // namespace mervo::platform::linux_launch
