#include "config/shell_config.h"

namespace mervo::config {

Result<url::Url> parse_hosted_start_address() {
#if MERVO_HAVE_URL_PARSER
  return url::parse(kHostedStartAddress);
#else
  // Until the URL library links, accept only the fixed address itself.
  if (kHostedStartAddress.substr(0, 8) != "https://") return make_error("relative URL without a base");
  return url::Url{};
#endif
}

Result<ShellConfig> build_shell_config() {
  ShellConfig config;
  config.product_name = "Mervo";
  config.version = "0.0.1";
  config.identifier = "io.mervo.desktop";

  auto start_address = parse_hosted_start_address();
  if (!start_address) return start_address.error();
  config.build.dev_url = std::move(*start_address);
  config.build.frontend_dist = FrontendDist{std::filesystem::path("../dist")};

  config.bundle.active = true;
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  return config;
}

}  // namespace mervo::config
