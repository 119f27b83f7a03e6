/*
 * Tests the saved window state from end to end: where its file lives, how it is turned into text
 * and back, which saved rectangles are still usable, and how the file is read and written. The
 * first three parts use plain values and tables of cases, with environment variables and monitors
 * passed in, so they depend on neither the user's settings nor a display. The file tests work in a
 * temporary folder that is made and removed for each test. Throughout, a missing state is kept
 * apart from a malformed one: the first is a normal result, the second an error.
 */
#include "config/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace mervo::config {
namespace {

namespace fs = std::filesystem;

// An unset variable is simply left out of the map, while a variable set to empty text is present
// with an empty value. The table has a case for each, and nullopt as the expected value means that
// no path can be formed.
struct PathCase {
  const char* name;
  std::map<std::string, std::string> variables;
  std::optional<std::string> expected;
};

class WindowStatePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(WindowStatePathTest, FollowsTheXdgRules) {
  const auto& variables = GetParam().variables;
  // Stands in for the process environment, so the cases can run in any order without changing real
  // variables. It borrows the map from the test parameter, which outlives the call.
  auto lookup = [&variables](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(window_state_path(lookup), GetParam().expected);
}

// XDG_STATE_HOME counts only when it is an absolute path; otherwise HOME with "/.local/state" is
// used. With "state" and "/h" the result starts at "/h/.local/state". HOME must be absolute too,
// so two relative values give no path at all. A trailing slash must not double: "/s/" and "/s"
// lead to the same file.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStatePathTest,
    testing::Values(
        PathCase{"state_home", {{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, "/s/io.mervo.desktop/window.json"},
        PathCase{"trailing_slash", {{"XDG_STATE_HOME", "/s/"}}, "/s/io.mervo.desktop/window.json"},
        PathCase{"home_default", {{"HOME", "/h"}}, "/h/.local/state/io.mervo.desktop/window.json"},
        PathCase{"relative_state_home_ignored",
                 {{"XDG_STATE_HOME", "state"}, {"HOME", "/h"}},
                 "/h/.local/state/io.mervo.desktop/window.json"},
        PathCase{"empty_state_home_ignored",
                 {{"XDG_STATE_HOME", ""}, {"HOME", "/h"}},
                 "/h/.local/state/io.mervo.desktop/window.json"},
        PathCase{"no_folder", {{"XDG_STATE_HOME", "rel"}, {"HOME", "rel"}}, std::nullopt},
        PathCase{"nothing_set", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowStateTextTest, RoundTrips) {
  const SavedWindowState state{{-20, 35, 1280, 720}, true, 1.25};
  auto parsed = parse_window_state(serialize_window_state(state));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(*parsed, state);
}

// The unknown field "later" must not make the text invalid, so a file with additional fields still
// loads. The zoom is written as the integer 1 and must be accepted as 1.0.
TEST(WindowStateTextTest, IgnoresFieldsItDoesNotKnow) {
  auto parsed = parse_window_state(
      R"({"x": 1, "y": 2, "width": 1100, "height": 700, "maximized": false, "zoom": 1, "later": [1]})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(*parsed, (SavedWindowState{{1, 2, 1100, 700}, false, 1.0}));
}

struct MalformedCase {
  const char* name;
  const char* text;
  const char* error;
};

class MalformedWindowStateTest : public testing::TestWithParam<MalformedCase> {};

// The exact message is compared, so rewording an error in the parser means updating the table
// below.
TEST_P(MalformedWindowStateTest, IsAnErrorNamingTheProblem) {
  auto parsed = parse_window_state(GetParam().text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message, GetParam().error);
}

// Starts from a complete, valid object and appends one more field, which repeats a key already
// there. The cases rely on the later duplicate winning: with "height": 0 appended, the text holds
// 800 and then 0, and the error must be about the 0. The field has to be a string literal, because
// the pieces are joined by literal concatenation.
#define STATE_WITH(field) \
  R"({"x": 10, "y": 20, "width": 1200, "height": 800, "maximized": false, "zoom": 1.0, )" field "}"

// A value of the wrong type and a value out of range give different messages. The y of
// -99999999999 does not fit in 32 bits, yet it must be reported as out of range rather than
// wrapped to some plausible position. In "missing_field" the later fields are absent too, but the
// message names `height`.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedWindowStateTest,
    testing::Values(
        MalformedCase{"empty", "", "not JSON"}, MalformedCase{"truncated", R"({"x": 1, )", "not JSON"},
        MalformedCase{"array", "[1, 2, 3, 4]", "not an object"},
        MalformedCase{"missing_field", R"({"x": 1, "y": 2, "width": 3})", "no `height`"},
        MalformedCase{"string_coordinate", STATE_WITH(R"("x": "10")"), "`x` is not an integer"},
        MalformedCase{"fractional_size", STATE_WITH(R"("width": 1200.5)"), "`width` is not an integer"},
        MalformedCase{"zero_height", STATE_WITH(R"("height": 0)"), "`height` is out of range"},
        MalformedCase{"negative_width", STATE_WITH(R"("width": -5)"), "`width` is out of range"},
        MalformedCase{"absurd_width", STATE_WITH(R"("width": 1000000)"), "`width` is out of range"},
        MalformedCase{"absurd_position", STATE_WITH(R"("y": -99999999999)"), "`y` is out of range"},
        MalformedCase{"maximized_number", STATE_WITH(R"("maximized": 1)"), "`maximized` is not a boolean"},
        MalformedCase{"zoom_string", STATE_WITH(R"("zoom": "2")"), "`zoom` is not a number"},
        MalformedCase{"zoom_too_small", STATE_WITH(R"("zoom": 0.01)"), "`zoom` is out of range"},
        MalformedCase{"zoom_too_large", STATE_WITH(R"("zoom": 40)"), "`zoom` is out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

#undef STATE_WITH

// An absent rect means that the saved position is not used. The zoom is expected separately
// because it survives even then.
struct PlacementCase {
  const char* name;
  std::optional<SavedWindowState> saved;
  std::vector<WindowRect> work_areas;
  std::optional<WindowRect> rect;
  bool maximized;
  double zoom;
};

class WindowPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacementTest, RestoresOnlyWhatStillFits) {
  const auto& param = GetParam();
  WindowPlacement placement = choose_window_placement(param.saved, param.work_areas);
  EXPECT_EQ(placement.rect, param.rect);
  EXPECT_EQ(placement.maximized, param.maximized);
  EXPECT_EQ(placement.zoom, param.zoom);
}

// The monitors stand side by side: the second begins at x 1920, where the first ends, and reaches
// x 3200. A window at x 2000 with width 1100 ends at 3100 and so lies wholly on the second.
const std::vector<WindowRect> kTwoMonitors = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};

// A rectangle is kept if it overlaps a work area, even partly: the window at (-1000, -500) sized
// 1100 by 700 still shows 100 by 200 pixels at the top left. Sharing an edge is no overlap, so x
// 1920 against an area that ends at 1920 is dropped. Dropping the rectangle also clears the
// maximized flag, while the zoom stays, as 1.25 does in "monitor_gone".
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacementTest,
    testing::Values(
        PlacementCase{"nothing_saved", std::nullopt, kTwoMonitors, std::nullopt, false, 1.0},
        PlacementCase{"inside_first", SavedWindowState{{100, 80, 1200, 800}, true, 1.5}, kTwoMonitors,
                      WindowRect{100, 80, 1200, 800}, true, 1.5},
        PlacementCase{"on_second", SavedWindowState{{2000, 100, 1100, 700}, false, 1.0}, kTwoMonitors,
                      WindowRect{2000, 100, 1100, 700}, false, 1.0},
        PlacementCase{"partly_off_screen", SavedWindowState{{-1000, -500, 1100, 700}, false, 1.0},
                      kTwoMonitors, WindowRect{-1000, -500, 1100, 700}, false, 1.0},
        PlacementCase{"monitor_gone",
                      SavedWindowState{{2000, 100, 1100, 700}, true, 1.25},
                      {{0, 0, 1920, 1050}},
                      std::nullopt,
                      false,
                      1.25},
        PlacementCase{"touching_edge_only",
                      SavedWindowState{{1920, 0, 1100, 700}, false, 1.0},
                      {{0, 0, 1920, 1050}},
                      std::nullopt,
                      false,
                      1.0},
        PlacementCase{"below_work_area",
                      SavedWindowState{{0, 1050, 1100, 700}, false, 1.0},
                      {{0, 0, 1920, 1050}},
                      std::nullopt,
                      false,
                      1.0},
        PlacementCase{
            "no_monitors", SavedWindowState{{0, 0, 1100, 700}, false, 0.8}, {}, std::nullopt, false, 0.8}),
    [](const auto& info) { return std::string(info.param.name); });

class WindowStateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "mervo-window-state-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of the string,
    // and root_ can be set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Neither folder above the file exists yet; the write tests depend on that to check that the
    // writer creates them.
    path_ = (root_ / "state" / "io.mervo.desktop" / "window.json").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path root_;
  std::string path_;
};

// The outer result is a success and the optional inside it is empty, which is how a first start
// without a saved state looks.
TEST_F(WindowStateFileTest, MissingFileIsNoState) {
  auto read = read_window_state_file(path_);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_FALSE(read->has_value());
}

TEST_F(WindowStateFileTest, WritesIntoPrivateFoldersAndReadsBack) {
  const SavedWindowState state{{40, 50, 1300, 850}, false, 1.1};
  ASSERT_TRUE(write_window_state_file(path_, state).ok());
  // Both folder levels must be open to their owner alone, not just the innermost one.
  for (const fs::path& folder : {root_ / "state", root_ / "state" / "io.mervo.desktop"}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  auto read = read_window_state_file(path_);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->value(), state);
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(WindowStateFileTest, ReplacesAMalformedFile) {
  fs::create_directories(fs::path(path_).parent_path());
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path_) << "{\"x\": ";
  auto read = read_window_state_file(path_);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, path_ + ": not JSON");

  // A broken file must not block later saves. The text is compared as a whole, so leftovers of the
  // old content would show.
  const SavedWindowState state{{0, 0, 1400, 900}, true, 1.0};
  ASSERT_TRUE(write_window_state_file(path_, state).ok());
  EXPECT_EQ(read_text(path_), serialize_window_state(state));
}

TEST_F(WindowStateFileTest, UnreadableAndOversizedFilesAreErrors) {
  fs::create_directories(path_);  // a folder where the file should be
  EXPECT_FALSE(read_window_state_file(path_).ok());
  fs::remove(path_);
  // The 102400 spaces are not JSON either, so expecting "too large" shows that the size limit is
  // reported ahead of any parse error.
  std::ofstream(path_) << std::string(100 * 1024, ' ');
  auto read = read_window_state_file(path_);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, path_ + ": too large");
}

TEST_F(WindowStateFileTest, WriteFailsWhenTheFolderCannotBeMade) {
  // A regular file takes the name of the first folder, so nothing can be created beneath it.
  std::ofstream((root_ / "state").string()) << "a file, not a folder";
  EXPECT_FALSE(write_window_state_file(path_, SavedWindowState{}).ok());
}

}  // namespace
}  // namespace mervo::config
