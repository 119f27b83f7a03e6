#pragma once
// The shell plugin's open command: the open rule that a target must pass,
// the program names a page may ask for, and the hand-over to the launcher.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/page_call.h"
#include "common/result.h"
#include "platform/launcher.h"

namespace mervo::bridge {

// The regular-expression engine's compiled form of an expression.
struct CompiledExpression;

inline constexpr std::string_view kDefaultOpenExpression = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
// Named in the refusal when the configuration denies the command; no
// target matches it.
inline constexpr std::string_view kDenyAllOpenExpression = R"([^\s\S])";

// The expression that targets of the open command must match from their
// first character, made once from the plugin's `open` setting.
class OpenRule {
 public:
  // Absent (null) or true: the default expression; false: every target is
  // refused; a text t: "^" + t + "$". A text that does not compile fails
  // with "invalid regex <expression>: <reason>".
  static Result<OpenRule> from_setting(const Json& setting);

  // Any thread.
  bool allows(std::string_view target) const;
  // Whether the open command opens target: the rule allows it and does not
  // deny every target.
  bool admits(std::string_view target) const { return !denies_all() && allows(target); }
  // The expression as the refusal names it.
  const std::string& expression() const { return expression_; }
  bool denies_all() const { return pattern_ == nullptr; }

 private:
  OpenRule(std::string expression, std::shared_ptr<const CompiledExpression> pattern)
      : expression_(std::move(expression)), pattern_(std::move(pattern)) {}

  std::string expression_;
  std::shared_ptr<const CompiledExpression> pattern_;  // immutable, shared by every call
};

// A web view's request for a new window: an http or https address that
// rule allows goes to the launcher's default handler (the default browser);
// anything else is refused with an error naming it.
Status open_new_window_request(const OpenRule& rule, platform::Launcher* launcher, std::string_view url);

// A link that a page put in a native dialog (its About item's website):
// opened with the launcher's default handler exactly when the open command
// would open it; refused with an error naming it otherwise.
Status open_dialog_link(const OpenRule& rule, platform::Launcher* launcher, std::string_view link);

// The application name that an accepted program name (compared without
// regard to letter case) selects, or nullopt for an unknown one.
std::optional<std::string> application_for_program(std::string_view program);

}  // namespace mervo::bridge
