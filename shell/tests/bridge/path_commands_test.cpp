/*
 * Runs the path plugin's commands from a table of calls and compares the JSON text of the replies.
 * Each row holds a command, its arguments and either a result or an error, and one test body finds
 * the command, wraps the call in an Invocation and runs it. A fake backend supplies fixed
 * directories, so the resolve_directory rows give the same answers on any machine. The resolve
 * rows each contain an absolute element and so do not depend on a starting directory; the last
 * test passes one to paths::resolve itself.
 */
#include "bridge/commands/path_commands.h"

#include <gtest/gtest.h>

#include "bridge/commands/builtin_plugins.h"
#include "support/fake_backend.h"

namespace mervo::bridge {
namespace {

// A window shell whose standard directories are fixed texts.
class DirectoryBackend : public testing_support::FakeBackend {
 public:
  // The answers are shaped so a row shows what was asked for. Runtime has no directory, which
  // makes the command fail with "unknown path"; the resource directory contains the id, proving
  // that it was passed on; any other contains its own number, so 21 gives /home/u/dir21.
  std::optional<std::string> base_directory(platform::BaseDirectory base, std::string_view id) override {
    if (base == platform::BaseDirectory::runtime) return std::nullopt;
    if (base == platform::BaseDirectory::resource) return std::string("/opt/mervo/share/") + std::string(id);
    return "/home/u/dir" + std::to_string(static_cast<int>(base));
  }
};

struct PathCase {
  std::string command;
  Json arguments;
  Json expected;  // a text or boolean result
  // When set, the reply must be a failure with this text and `expected` is not looked at.
  std::optional<std::string> error;
};

class PathCommand : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathCommand, AnswersOrFailsWithItsMessage) {
  const PathCase& c = GetParam();
  // Backend and plugin are made anew for each row, so no row depends on another having run.
  DirectoryBackend backend;
  Plugin plugin = make_path_plugin("io.mervo.desktop");
  const Command* command = plugin.find(c.command);
  ASSERT_NE(command, nullptr) << c.command;
  // The call carries the full name with the plugin prefix, while the lookup above and the
  // Invocation use the bare command name.
  Invocation invocation(PageCall{.command = "plugin:path|" + c.command, .body = c.arguments}, c.command,
                        &backend, nullptr);
  PageCallReply reply = command->run(invocation);
  if (c.error) {
    ASSERT_FALSE(reply.ok()) << reply.json_text();
    // An error travels as a JSON string, so the expected text is encoded the same way before
    // comparing.
    EXPECT_EQ(reply.json_text(), to_json_text(*c.error));
  } else {
    ASSERT_TRUE(reply.ok()) << reply.json_text();
    EXPECT_EQ(reply.json_text(), to_json_text(c.expected));
  }
}

// Leaves the error empty, which is what the test body branches on.
PathCase ok(std::string command, Json arguments, Json expected) {
  return {std::move(command), std::move(arguments), std::move(expected), std::nullopt};
}
PathCase fails(std::string command, Json arguments, std::string error) {
  return {std::move(command), std::move(arguments), nullptr, std::move(error)};
}

// normalize keeps a trailing slash: in "a/./b/../c/" the "." goes, "b/.." cancels out and "a/c/"
// remains. A ".." at the root stays at "/", and a leading one is dropped from "../a" though ".."
// alone is kept. resolve drops the trailing slash. resolve_directory appends a relative path
// unchanged, as in "/home/u/dir6/a/../b", and an absolute path replaces the base. For directory 11
// neither leaves the base: ".." becomes _up_ and a leading "/" becomes _root_. Numbers outside 1
// to 23 fail as arguments, before a directory is looked up.
INSTANTIATE_TEST_SUITE_P(
    Table, PathCommand,
    ::testing::Values(
        // normalize
        ok("normalize", {{"path", ".."}}, ".."), ok("normalize", {{"path", "."}}, "."),
        ok("normalize", {{"path", "a/./b/../c/"}}, "a/c/"), ok("normalize", {{"path", "a/.."}}, ""),
        ok("normalize", {{"path", "../a"}}, "a"), ok("normalize", {{"path", "/a//b/../../.."}}, "/"),
        ok("normalize", {{"path", "/"}}, "/"), ok("normalize", {{"path", "a/../"}}, ""),
        ok("normalize", {{"path", "a\\b/"}}, "a\\b/"),
        // join
        ok("join", {{"paths", Json::array()}}, "."), ok("join", {{"paths", {"a", "b"}}}, "a/b"),
        ok("join", {{"paths", {"/a", "../b"}}}, "/b"), ok("join", {{"paths", {"a/", "/b"}}}, "a/b"),
        fails("join", {{"paths", {"a", 1}}},
              "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"),
        fails("join", {{"paths", "a"}},
              "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence"),
        // resolve: an absolute element replaces what came before
        ok("resolve", {{"paths", {"/tmp", "x"}}}, "/tmp/x"),
        ok("resolve", {{"paths", {"/a/b", "../c/./d/"}}}, "/a/c/d"),
        ok("resolve", {{"paths", {"x", "/..", "y"}}}, "/y"),
        // dirname
        ok("dirname", {{"path", "a"}}, ""), ok("dirname", {{"path", "/a"}}, "/"),
        ok("dirname", {{"path", "/a/b/"}}, "/a"), ok("dirname", {{"path", "./a"}}, "."),
        fails("dirname", {{"path", "/"}}, "path does not have a parent"),
        fails("dirname", {{"path", ""}}, "path does not have a parent"),
        // extname
        ok("extname", {{"path", "archive.tar.gz"}}, "gz"), ok("extname", {{"path", "/x/..a"}}, "a"),
        fails("extname", {{"path", ".bashrc"}}, "path does not have an extension"),
        fails("extname", {{"path", "/x/readme"}}, "path does not have an extension"),
        fails("extname", {{"path", "a/.."}}, "path does not have an extension"),
        fails("extname", {{"path", "/"}}, "path does not have an extension"),
        // basename
        ok("basename", {{"path", "/x/report.pdf"}, {"ext", ".pdf"}}, "report"),
        ok("basename", {{"path", "/x/report.pdf"}, {"ext", "report.pdf"}}, ""),
        ok("basename", {{"path", "/x/report.pdf"}, {"ext", ".txt"}}, "report.pdf"),
        ok("basename", {{"path", "a/b/"}}, "b"),
        fails("basename", {{"path", "/"}}, "path does not have a basename"),
        fails("basename", {{"path", "a/.."}}, "path does not have a basename"),
        fails("basename", Json::object(),
              "invalid args `path` for command `basename`: command basename missing required key path"),
        // is_absolute
        ok("is_absolute", {{"path", "/a"}}, true), ok("is_absolute", {{"path", "a/b"}}, false),
        ok("is_absolute", {{"path", ""}}, false),
        // resolve_directory
        ok("resolve_directory", {{"directory", 21}}, "/home/u/dir21"),
        ok("resolve_directory", {{"directory", 21}, {"path", "/etc"}}, "/etc"),
        ok("resolve_directory", {{"directory", 6}, {"path", "a/../b"}}, "/home/u/dir6/a/../b"),
        ok("resolve_directory", {{"directory", 11}, {"path", "../x"}},
           "/opt/mervo/share/io.mervo.desktop/_up_/x"),
        ok("resolve_directory", {{"directory", 11}, {"path", "/etc/./passwd"}},
           "/opt/mervo/share/io.mervo.desktop/_root_/etc/passwd"),
        fails("resolve_directory", {{"directory", 22}}, "unknown path"),
        fails("resolve_directory", {{"directory", 24}},
              "invalid args `directory` for command `resolve_directory`: invalid value: integer `24`, "
              "expected a "
              "base directory number from 1 to 23"),
        fails("resolve_directory", {{"directory", 0}},
              "invalid args `directory` for command `resolve_directory`: invalid value: integer `0`, "
              "expected a "
              "base directory number from 1 to 23"),
        fails("resolve_directory", {{"directory", "1"}},
              "invalid args `directory` for command `resolve_directory`: invalid type: string \"1\", "
              "expected a "
              "base directory number from 1 to 23")));

TEST(PathResolve, StartsFromTheGivenDirectory) {
  // With no elements the starting directory comes back as it is. In the next case ".." removes
  // "here" from /work/here before "x" is added.
  EXPECT_EQ(paths::resolve({}, "/work/here"), "/work/here");
  EXPECT_EQ(paths::resolve({"..", "x"}, "/work/here"), "/work/x");
}

}  // namespace
}  // namespace mervo::bridge
