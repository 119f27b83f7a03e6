/*
 * Checks how base directories, the downloads folder and the resource folder are worked out from a
 * process's surroundings. The fixture builds a temporary home on disk, and environment() describes
 * the process through a map of variables, so a test picks the values without touching its own
 * environment. The names of user folders come from a user-dirs.dirs file, which has to be written
 * before the lookup that should read it. Expected paths are built from the same temporary home,
 * and std::nullopt stands for a directory that has no answer.
 */
#include "backend/gtk/linux_directories.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace mervo::platform::linux_dirs {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kId = "io.mervo.desktop";

class LinuxDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the six
    // X characters in place.
    char pattern[] = "/tmp/mervo-dirs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    fs::create_directories(home_ + "/.config");
    fs::create_directories(home_ + "/app/bin");
    // The installed layout: bin and share/<id> side by side under one prefix. The build layout
    // below has no share folder beside shell, which is what tells the two apart in the resource
    // folder test.
    fs::create_directories(home_ + "/app/share/io.mervo.desktop");
    fs::create_directories(home_ + "/build/shell");
  }
  void TearDown() override { fs::remove_all(home_); }

  // The lambda holds its own copy of the map, so the returned environment may outlive the
  // argument. A name missing from the map reads as an unset variable (std::nullopt), not as an
  // empty one.
  DirectoryEnvironment environment(std::map<std::string, std::string> variables) const {
    DirectoryEnvironment environment;
    environment.variable = [variables](const char* name) -> std::optional<std::string> {
      auto found = variables.find(name);
      if (found == variables.end()) return std::nullopt;
      return found->second;
    };
    // Differs from home_ on purpose: a result under /account/home shows that the lookup fell back
    // from HOME to the account's entry.
    environment.account_home = "/account/home";
    // Only the folder exists, no program is created there. The expected value for number 11 is
    // that folder.
    environment.executable_path = home_ + "/build/shell/mervo_desktop";
    return environment;
  }

  void write_user_dirs(const std::string& config_home, const std::string& text) const {
    fs::create_directories(config_home);
    std::ofstream(config_home + "/user-dirs.dirs") << text;
  }

  std::string home_;
};

// Covers an absolute path outside the home, escaped quotes and a repeated key. The music line
// reads "$HOME/My \"Music\"" in the file and must come out as My "Music"; of the two video lines
// the later one wins, so number 10 is Films.
constexpr const char* kUserDirs =
    "# written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
    "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
    "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
    "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n"
    "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
    "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
    "XDG_VIDEOS_DIR=\"$HOME/Films\"\n";

TEST_F(LinuxDirectories, EveryNumberFromHomeAndTheUserDirectoriesFile) {
  write_user_dirs(home_ + "/.config", kUserDirs);
  const auto env = environment({{"HOME", home_}, {"XDG_RUNTIME_DIR", "/run/user/1000"}});
  const std::string h = home_;
  // Keyed by the numeric value of BaseDirectory, so renumbering the enum breaks this test. Some
  // numbers share a path on Linux: 4 and 5 are both .local/share, 14 and 15 both add the id to it.
  const std::map<int, std::optional<std::string>> expected = {
      {1, h + "/My \"Music\""},
      {2, h + "/.cache"},
      {3, h + "/.config"},
      {4, h + "/.local/share"},
      {5, h + "/.local/share"},
      {6, "/srv/docs"},
      {7, h + "/Downloads"},
      {8, h + "/Pictures"},
      {9, h + "/Public"},
      {10, h + "/Films"},
      {11, fs::canonical(h + "/build/shell").string()},
      {12, "/tmp"},
      {13, h + "/.config/io.mervo.desktop"},
      {14, h + "/.local/share/io.mervo.desktop"},
      {15, h + "/.local/share/io.mervo.desktop"},
      {16, h + "/.cache/io.mervo.desktop"},
      {17, h + "/.local/share/io.mervo.desktop/logs"},
      {18, h + "/Desktop"},
      {19, h + "/.local/bin"},
      {20, h + "/.local/share/fonts"},
      {21, h},
      {22, "/run/user/1000"},
      {23, h + "/Templates"},
  };
  // at() throws for a number without an entry, so widening the range without extending the map
  // fails the test instead of passing unnoticed.
  for (int number = kFirstBaseDirectory; number <= kLastBaseDirectory; ++number) {
    EXPECT_EQ(base_directory(static_cast<BaseDirectory>(number), kId, env), expected.at(number)) << number;
  }
}

TEST_F(LinuxDirectories, XdgVariablesWinWhenAbsolute) {
  const std::string config = home_ + "/xdg-config";
  // Written under XDG_CONFIG_HOME and not under ~/.config, so the desktop result below also proves
  // that the file is looked up in the configured folder.
  write_user_dirs(config, "XDG_DESKTOP_DIR=\"$HOME\"\n");
  const auto env = environment({{"HOME", home_},
                                {"XDG_CONFIG_HOME", config},
                                {"XDG_DATA_HOME", "/xdg/data"},
                                {"XDG_CACHE_HOME", "relative/cache"},
                                {"XDG_BIN_HOME", "/xdg/bin"},
                                {"TMPDIR", "/var/tmp"}});
  auto at = [&](BaseDirectory base) { return base_directory(base, kId, env); };
  EXPECT_EQ(at(BaseDirectory::config), config);
  EXPECT_EQ(at(BaseDirectory::app_config), config + "/io.mervo.desktop");
  EXPECT_EQ(at(BaseDirectory::app_data), "/xdg/data/io.mervo.desktop");
  // Fonts and logs follow XDG_DATA_HOME: /xdg/data gives /xdg/data/fonts and /xdg/data/<id>/logs.
  EXPECT_EQ(at(BaseDirectory::font), "/xdg/data/fonts");
  EXPECT_EQ(at(BaseDirectory::app_log), "/xdg/data/io.mervo.desktop/logs");
  // A relative value is ignored, as the XDG rules ask.
  EXPECT_EQ(at(BaseDirectory::app_cache), home_ + "/.cache/io.mervo.desktop");
  EXPECT_EQ(at(BaseDirectory::executable), "/xdg/bin");
  EXPECT_EQ(at(BaseDirectory::temp), "/var/tmp");
  EXPECT_EQ(at(BaseDirectory::desktop), home_);
  // Not in the file, no runtime directory.
  EXPECT_EQ(at(BaseDirectory::document), std::nullopt);
  EXPECT_EQ(at(BaseDirectory::runtime), std::nullopt);
}

TEST_F(LinuxDirectories, WithoutHomeVariableTheAccountHomeAndWithoutEitherNothing) {
  auto env = environment({});
  EXPECT_EQ(base_directory(BaseDirectory::home, kId, env), "/account/home");
  EXPECT_EQ(base_directory(BaseDirectory::cache, kId, env), "/account/home/.cache");
  // With HOME unset and no account entry there is no base to build on, so the directories below
  // have no answer rather than a path relative to nothing. The temporary directory does not depend
  // on a home and stays /tmp.
  env.account_home.reset();
  for (BaseDirectory base : {BaseDirectory::home, BaseDirectory::cache, BaseDirectory::app_data,
                             BaseDirectory::desktop, BaseDirectory::font, BaseDirectory::executable}) {
    EXPECT_EQ(base_directory(base, kId, env), std::nullopt) << static_cast<int>(base);
  }
  EXPECT_EQ(base_directory(BaseDirectory::temp, kId, env), "/tmp");
}

// Unlike base_directory(), which gives nothing for a document folder the file leaves out,
// download_directory() falls back to Downloads in the home when the name is missing or unusable.
TEST_F(LinuxDirectories, DownloadsGoToTheNamedFolderOrTheXdgDefault) {
  const std::string config = home_ + "/.config";
  struct Case {
    const char* name;
    const char* user_dirs;  // nullptr: no user-dirs.dirs at all
    std::optional<std::string> expected;
  };
  // A named folder is taken even when it is the home itself: "$HOME/" gives the home path without
  // the trailing slash. The relative path is not used, so that case ends at the default.
  const Case cases[] = {
      {"named", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n", home_ + "/Incoming"},
      {"named_absolute", "XDG_DOWNLOAD_DIR=\"/srv/in\"\n", std::string("/srv/in")},
      {"home_itself_when_named_so", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home_},
      {"not_named", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home_ + "/Downloads"},
      {"unusable_value", "XDG_DOWNLOAD_DIR=relative/path\n", home_ + "/Downloads"},
      {"no_file", nullptr, home_ + "/Downloads"},
  };
  for (const Case& c : cases) {
    // Drops the previous case's file, otherwise "no_file" would read the one left by
    // "unusable_value". Removing a file that is not there is no error.
    fs::remove(config + "/user-dirs.dirs");
    if (c.user_dirs != nullptr) write_user_dirs(config, c.user_dirs);
    EXPECT_EQ(download_directory(environment({{"HOME", home_}})), c.expected) << c.name;
  }
  DirectoryEnvironment homeless = environment({});
  homeless.account_home.reset();
  EXPECT_EQ(download_directory(homeless), std::nullopt);
}

TEST_F(LinuxDirectories, ResourceFolderOfTheInstalledAndTheBuildLayout) {
  EXPECT_EQ(resource_directory(home_ + "/app/bin/mervo_desktop", kId),
            fs::canonical(home_ + "/app/share/io.mervo.desktop").string());
  // canonical() on the expected side resolves symbolic links, so the comparison also holds where
  // /tmp is a link.
  EXPECT_EQ(resource_directory(home_ + "/build/shell/mervo_desktop", kId),
            fs::canonical(home_ + "/build/shell").string());
}

}  // namespace
}  // namespace mervo::platform::linux_dirs
