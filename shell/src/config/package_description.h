#pragma once

#include <string>

#include "config/semantic_version.h"
#include "config/shell_config.h"

namespace mervo::config {

struct PackageDescription {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Name from the record's product name, version parsed from its version text.
Result<PackageDescription> build_package_description(const ShellConfig& config);

}  // namespace mervo::config
