/*
 * Fills the configuration record from constants compiled into the program and parses the start
 * address afresh on each call.
 */
#include "config/shell_config.h"

namespace mervo::config {

Result<url::Url> parse_hosted_start_address() { return url::parse(kHostedStartAddress); }

Result<ShellConfig> build_shell_config() {
  ShellConfig config;
  config.product_name = "Mervo";
  config.version = std::string(kShellVersion);
  config.identifier = "io.mervo.desktop";

  return config;
}

}  // namespace mervo::config
