// The conformance runner itself: a wrong expectation is a named failure, and
// a file it cannot read is an error, never an empty pass.

#include "wpt_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace mervo::url::wpt {
namespace {

// GoogleTest creates a new fixture object for each test, so written_ lists only the files of the
// test being torn down.
class WptDataTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time from sharing a file. Within one
  // test the names must differ, as a repeated name overwrites the earlier file.
  std::string write(const std::string& name, const std::string& text) {
    auto path =
        std::filesystem::temp_directory_path() / ("mervo_wpt_" + std::to_string(::getpid()) + "_" + name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before run_file opens it.
    std::ofstream(path) << text;
    written_.push_back(path);
    return path.string();
  }
  void TearDown() override {
    for (const auto& path : written_) std::filesystem::remove(path);
  }
  std::vector<std::filesystem::path> written_;
};

TEST_F(WptDataTest, UrlFormatPassesAndNamesFailures) {
  auto path = write("url.json", R"([
    "comment",
    {"input": "https://A.test/x", "base": null, "href": "https://a.test/x", "hostname": "a.test"},
    {"input": "https://a.test/y", "base": null, "href": "https://wrong.test/"},
    {"input": "https://", "base": null, "failure": true},
    {"input": "rel", "base": "https://a.test/dir/", "href": "https://a.test/dir/rel"}
  ])");
  DataFormat format;
  auto results = run_file(path, &format);
  ASSERT_TRUE(results.ok()) << results.error().message;
  EXPECT_EQ(format, DataFormat::kUrl);
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ((*results)[0].outcome, Outcome::kPassed);
  EXPECT_EQ((*results)[1].outcome, Outcome::kFailed);
  EXPECT_NE((*results)[1].name.find("https://a.test/y"), std::string::npos);
  EXPECT_NE((*results)[1].detail.find("href"), std::string::npos);
  EXPECT_EQ((*results)[2].outcome, Outcome::kPassed);
  EXPECT_EQ((*results)[3].outcome, Outcome::kPassed);
}

TEST_F(WptDataTest, PatternFormatPassesAndNamesFailures) {
  auto path = write("pattern.json", R"([
    {"pattern": [{"pathname": "/a/:id"}], "inputs": [{"pathname": "/a/7"}],
     "expected_match": {"pathname": {"input": "/a/7", "groups": {"id": "7"}}}},
    {"pattern": [{"pathname": "/a/:id"}], "inputs": [{"pathname": "/b/7"}],
     "expected_match": {"pathname": {"input": "/b/7", "groups": {"id": "7"}}}},
    {"pattern": [{"pathname": "(("}], "expected_obj": "error"},
    {"pattern": [{"pathname": "/\uD83D"}], "expected_obj": {"pathname": "/%EF%BF%BD"}}
  ])");
  DataFormat format;
  auto results = run_file(path, &format);
  ASSERT_TRUE(results.ok()) << results.error().message;
  EXPECT_EQ(format, DataFormat::kUrlPattern);
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ((*results)[0].outcome, Outcome::kPassed) << (*results)[0].detail;
  EXPECT_EQ((*results)[1].outcome, Outcome::kFailed);
  EXPECT_NE((*results)[1].name.find("/b/7"), std::string::npos);
  EXPECT_EQ((*results)[2].outcome, Outcome::kPassed) << (*results)[2].detail;
  EXPECT_EQ((*results)[3].outcome, Outcome::kPassed) << (*results)[3].detail;
}

TEST_F(WptDataTest, UnusableFilesAreErrors) {
  // Each line reaches a different obstacle: opening, JSON syntax, an empty list, a list with
  // comments only, a top level that is no list, and an object with neither pattern nor input.
  EXPECT_FALSE(run_file("/nonexistent/urltestdata.json").ok());
  EXPECT_FALSE(run_file(write("broken.json", "[{\"input\": ")).ok());
  EXPECT_FALSE(run_file(write("empty.json", "[]")).ok());
  EXPECT_FALSE(run_file(write("comments.json", "[\"only a comment\"]")).ok());
  EXPECT_FALSE(run_file(write("object.json", "{\"input\": \"x\"}")).ok());
  EXPECT_FALSE(run_file(write("unknown.json", "[{\"what\": 1}]")).ok());
}

// A malformed row fails by itself and does not stop the rest.
TEST_F(WptDataTest, MalformedRowFailsAlone) {
  // Format detection only asks whether the input key exists, so the first row still selects the
  // URL format. Reading 5 as a string then throws, and run_file turns that into a failed result.
  auto path = write("row.json", R"([
    {"input": 5, "base": null},
    {"input": "https://a.test/", "base": null, "href": "https://a.test/"}
  ])");
  auto results = run_file(path);
  ASSERT_TRUE(results.ok());
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0].outcome, Outcome::kFailed);
  EXPECT_EQ((*results)[1].outcome, Outcome::kPassed);
}

}  // namespace
}  // namespace mervo::url::wpt
