/*
 * Decides which targets may be opened outside the application and passes the accepted ones to the
 * platform launcher. OpenRule::from_setting turns the plugin's setting into a compiled regular
 * expression, and the page's open command, new-window requests and dialog links each consult a
 * rule before the launcher is used. The open command and the plugin's initializer share one rule
 * object without a lock, so initialization must be finished before the first call runs.
 */
#include "bridge/commands/shell_open.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <array>
#include <utility>

#include "bridge/commands/builtin_plugins.h"
#include "platform/launcher.h"

namespace mervo::bridge {

// Held through a shared pointer to const, so copies of a rule can share one compiled pattern while
// each match makes its own matcher.
struct CompiledExpression {
  std::unique_ptr<icu::RegexPattern> pattern;  // thread-safe once compiled
};

namespace {

// Bounds the work of one match (in the engine's steps, roughly
// milliseconds), so that a pathological custom expression cannot hold a
// task for long; a match that runs out counts as a refusal.
constexpr int32_t kMatchTimeLimit = 2000;

Result<std::shared_ptr<const CompiledExpression>> compile(const std::string& expression) {
  // ICU calls do nothing when handed a failing status, so it must start as U_ZERO_ERROR. where
  // receives the position quoted in the error.
  UParseError where{};
  UErrorCode status = U_ZERO_ERROR;
  // UNIX_LINES: "." matches everything but a line feed. ICU's \w is the
  // Unicode word class: letters, marks, decimal digits and connector
  // punctuation.
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expression), UREGEX_UNIX_LINES, where, status));
  if (U_FAILURE(status) || pattern == nullptr) {
    return Error{"invalid regex " + expression + ": " + u_errorName(status) + " at line " +
                 std::to_string(where.line) + ", offset " + std::to_string(where.offset)};
  }
  return std::make_shared<const CompiledExpression>(CompiledExpression{std::move(pattern)});
}

struct ProgramName {
  std::string_view accepted;     // lower case
  std::string_view application;  // what the launcher is given
};

// The complete set of programs a page may name. Names are matched whole, so a path such as
// "/usr/bin/firefox" is unknown.
constexpr std::array<ProgramName, 12> kProgramNames = {{
    {"open", "open"},
    {"start", "start"},
    {"xdg-open", "xdg-open"},
    {"gio", "gio"},
    {"gnome-open", "gnome-open"},
    {"kde-open", "kde-open"},
    {"wslview", "wslview"},
    {"firefox", "Firefox"},
    {"chrome", "Google Chrome"},
    {"google chrome", "Google Chrome"},
    {"chromium", "Chromium"},
    {"safari", "Safari"},
}};

// Folds A to Z by hand, independent of the locale; other bytes must be equal. "FireFox" matches
// "firefox".
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

PageCallReply refused(const OpenRule& rule) {
  return PageCallReply::failure(
      "Scoped command argument at position 0 was found, but failed regex validation " + rule.expression());
}

}  // namespace

// Null and true choose the default expression, false denies everything, a text is compiled as a
// custom expression, and other types are errors. An expression that does not compile is returned
// as an error, with no fallback to the default.
Result<OpenRule> OpenRule::from_setting(const Json& setting) {
  std::string expression;
  if (setting.is_null() || (setting.is_boolean() && setting.get<bool>())) {
    expression = kDefaultOpenExpression;
  } else if (setting.is_boolean()) {
    // The null pattern is what makes allows() refuse every target; this expression is never
    // compiled.
    return OpenRule(std::string(kDenyAllOpenExpression), nullptr);
  } else if (setting.is_string()) {
    expression = "^" + setting.get<std::string>() + "$";
  } else {
    return Error{"invalid shell plugin setting `open`: expected a boolean or a regular expression text"};
  }
  auto pattern = compile(expression);
  if (!pattern) return pattern.error();
  return OpenRule(std::move(expression), std::move(*pattern));
}

bool OpenRule::allows(std::string_view target) const {
  if (pattern_ == nullptr) return false;
  // The matcher refers to this text without copying it, so text is declared first and destroyed
  // last.
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(target.data(), static_cast<std::int32_t>(target.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->pattern->matcher(text, status));
  if (U_FAILURE(status) || matcher == nullptr) return false;
  matcher->setTimeLimit(kMatchTimeLimit, status);
  // lookingAt needs a match that begins at the first character. One status runs through all the
  // calls, so a failure to set the limit or a match that exceeds it ends as a refusal.
  const bool matched = matcher->lookingAt(status);
  return U_SUCCESS(status) && matched;
}

// Returns the launcher's spelling, so "CHROME" gives "Google Chrome"; an unlisted name gives
// nothing.
std::optional<std::string> application_for_program(std::string_view program) {
  for (const ProgramName& name : kProgramNames) {
    if (equal_ignoring_ascii_case(program, name.accepted)) return std::string(name.application);
  }
  return std::nullopt;
}

Status open_new_window_request(const OpenRule& rule, platform::Launcher* launcher, std::string_view url) {
  const bool web_address = url.starts_with("https://") || url.starts_with("http://");
  if (!web_address || rule.denies_all() || !rule.allows(url)) {
    return Error{"new window refused for " + std::string(url)};
  }
  if (launcher == nullptr) return Error{"no launcher is available"};
  return launcher->open_detached(std::string(url));
}

Status open_dialog_link(const OpenRule& rule, platform::Launcher* launcher, std::string_view link) {
  // The rule is asked before the launcher is checked, so a refused link gets the same error
  // whether or not a launcher exists.
  if (!rule.admits(link)) return Error{"the open rule refuses the link " + std::string(link)};
  if (launcher == nullptr) return Error{"no launcher is available"};
  return launcher->open_detached(std::string(link));
}

Plugin make_shell_plugin(std::string page_script, const std::shared_ptr<platform::Launcher>& launcher,
                         std::shared_ptr<OpenRule> rule) {
  // The rule is made when the plugin starts (initialize); until then it is
  // the default one. Calls only read it.
  if (rule == nullptr) rule = std::make_shared<OpenRule>(*OpenRule::from_setting(nullptr));
  Plugin plugin("shell", std::move(page_script));
  // Missing settings, or an object without "open", leave setting null and so select the default
  // rule. The new rule is assigned into the shared object, not to a new pointer, because the open
  // handler holds the same pointer. A failure returns before that and leaves the old rule in
  // place.
  plugin.set_initializer([rule](const Json& settings) -> Status {
    Json setting = nullptr;
    if (settings.is_object()) {
      if (auto open = settings.find("open"); open != settings.end()) setting = *open;
    } else if (!settings.is_null()) {
      return Error{"invalid shell plugin settings: expected an object"};
    }
    auto made = OpenRule::from_setting(setting);
    if (!made) return made.error();
    *rule = std::move(*made);
    return {};
  });
  plugin.add("open", Execution::async, [rule, launcher](Invocation& invocation) {
    auto arguments = invocation.arguments();
    auto path = arguments.required<std::string>("path");
    if (!path) return PageCallReply::failure(path.error().message);
    auto program = arguments.optional<std::string>("with");
    if (!program) return PageCallReply::failure(program.error().message);
    std::optional<std::string> application;
    // An unknown program fails here, before the rule is asked about the path; without "with" the
    // launcher's open_detached is used.
    if (*program) {
      application = application_for_program(**program);
      if (!application) {
        return PageCallReply::failure("invalid args `with` for command `open`: unknown program " + **program);
      }
    }
    // A configuration that denies the command refuses every target. No
    // logger is installed, so the warning that this deserves goes nowhere.
    if (!rule->admits(*path)) return refused(*rule);
    if (launcher == nullptr) return PageCallReply::failure("no launcher is available");
    Status opened = application ? launcher->open_with(*path, *application) : launcher->open_detached(*path);
    if (!opened) return PageCallReply::failure(opened.error().message);
    return PageCallReply::success(nullptr);
  });
  return plugin;
}

}  // namespace mervo::bridge
