// Conformance runner: runs every case of a web-platform-tests URL data file
// (URL parser or URL Pattern format, detected from the file), names each
// failing case with its input, and closes with "N passed, M failed" and the
// skipped count. Exit status: 0 all passed, 1 some failed, 2 the file is
// unusable, 77 the file does not exist (CTest reads that as skipped).

#include <cstdio>
#include <filesystem>
#include <string>

#include "wpt_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <urltestdata.json | urlpatterntestdata.json>\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    std::printf(
        "skipped: data file %s not found (set MERVO_WPT_DIR to the web-platform-tests URL data folder)\n",
        path.c_str());
    return 77;
  }
  mervo::url::wpt::DataFormat format;
  auto results = mervo::url::wpt::run_file(path, &format);
  if (!results) {
    std::printf("error: %s\n", results.error().message.c_str());
    return 2;
  }
  std::size_t passed = 0, failed = 0, skipped = 0;
  for (const auto& result : *results) {
    switch (result.outcome) {
      case mervo::url::wpt::Outcome::kPassed:
        ++passed;
        break;
      case mervo::url::wpt::Outcome::kFailed:
        ++failed;
        std::printf("FAIL %s\n     %s\n", result.name.c_str(), result.detail.c_str());
        break;
      case mervo::url::wpt::Outcome::kSkipped:
        ++skipped;
        std::printf("SKIP %s\n     %s\n", result.name.c_str(), result.detail.c_str());
        break;
    }
  }
  std::printf("%s: %zu cases\n", format == mervo::url::wpt::DataFormat::kUrl ? "URL parser" : "URL Pattern",
              results->size());
  std::printf("%zu passed, %zu failed, %zu skipped\n", passed, failed, skipped);
  return failed == 0 ? 0 : 1;
}
