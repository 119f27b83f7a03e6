#pragma once
// Runs web-platform-tests URL data files (urltestdata.json and
// urlpatterntestdata.json, or any file of the same shape) case by case.
// Shared by the conformance runner and the GoogleTest suite.

#include <string>
#include <vector>

#include "common/result.h"

namespace mervo::url::wpt {

enum class Outcome { kPassed, kFailed, kSkipped };

struct CaseResult {
  std::string name;  // the case's input, quoted as in the data file
  Outcome outcome = Outcome::kPassed;
  std::string detail;  // why it failed, or the rule that skipped it
};

enum class DataFormat { kUrl, kUrlPattern };

// Reads a data file; a file that does not exist or is not a list of cases
// of a known shape is an error, never an empty pass.
Result<std::vector<CaseResult>> run_file(const std::string& path, DataFormat* detected = nullptr);

}  // namespace mervo::url::wpt
