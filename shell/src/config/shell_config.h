#pragma once
// The built-in configuration record. Every value is fixed when the program
// is built; nothing is read from disk, arguments or the environment.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/build_settings.h"
#include "url/url.h"

namespace mervo::config {

// Parses the hosted start address (kHostedStartAddress). One place, so that the configuration and
// the main window agree on it.
Result<url::Url> parse_hosted_start_address();

struct ShellConfig {
  // Identity.
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;

  // Settings handed to each plugin at registration, by plugin name.
  std::map<std::string, nlohmann::json> plugin_settings;
};

// The shell's own record.
Result<ShellConfig> build_shell_config();

}  // namespace mervo::config
