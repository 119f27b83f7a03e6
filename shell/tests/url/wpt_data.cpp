/*
 * Turns a URL conformance data file into a list of named outcomes. run_file reads the text,
 * repairs its surrogate escapes, parses the JSON and lets the first object decide whether the rows
 * go to run_url_case or run_pattern_case. The URL side parses an input against its optional base
 * and compares the getters the row mentions. The pattern side builds a UrlPattern from constructor
 * arguments, derives the component strings to expect, then compares the results of test() and
 * exec(). Mismatches are collected as text in a CaseResult, while JSON type errors travel as
 * exceptions up to run_file, which catches them row by row.
 */
#include "wpt_data.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.h"
#include "url/url_pattern.h"

namespace mervo::url::wpt {
namespace {

using nlohmann::json;

// The data files are JavaScript string literals: a lone surrogate escape
// reaches the URL APIs as U+FFFD (WebIDL's USVString conversion). The JSON
// reader rejects lone surrogates, so they are rewritten before reading.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, bool high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    unsigned value = 0;
    for (std::size_t k = 2; k < 6; ++k) {
      // Checked before std::stoi, which throws on a character that is no hex digit. The cast is
      // needed because isxdigit is undefined for negative char values.
      if (!std::isxdigit(static_cast<unsigned char>(text[i + k]))) return false;
      value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, text[i + k]), nullptr, 16));
    }
    return high ? (value >= 0xD800 && value <= 0xDBFF) : (value >= 0xDC00 && value <= 0xDFFF);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);  // any other escape, including an escaped backslash
      i += 2;
      continue;
    }
    if (surrogate_at(i, true)) {
      if (surrogate_at(i + 6, false)) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    // A low half seen here has no partner, since the branch above consumes both halves of a pair.
    if (surrogate_at(i, false)) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// Gives one-line JSON with non-ASCII text left readable. The replace handler matters because
// dump() throws on invalid UTF-8 by default, and reporting a mismatch must not raise an error of
// its own.
std::string quote(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// ---------------------------------------------------------------------------
// urltestdata.json

CaseResult run_url_case(const json& entry) {
  // The outcome starts as kPassed, so a plain early return below means the case passed.
  CaseResult result;
  result.name = "input " + quote(entry.at("input"));
  // contains() must come first: operator[] on a const json is undefined for a missing key. A null
  // base counts as no base.
  if (entry.contains("base") && !entry["base"].is_null()) result.name += " base " + quote(entry["base"]);

  const std::string input = entry.at("input").get<std::string>();
  const bool expect_failure = entry.value("failure", false);
  std::optional<Url> base;
  if (entry.contains("base") && !entry["base"].is_null()) {
    auto parsed_base = parse(entry["base"].get<std::string>());
    // A base that fails to parse satisfies a row that expects failure; for other rows it is a
    // failure in its own right.
    if (!parsed_base) {
      if (expect_failure) return result;
      result.outcome = Outcome::kFailed;
      result.detail = "base did not parse: " + parsed_base.error().message;
      return result;
    }
    base = std::move(parsed_base.value());
  }
  // A null pointer stands for no base; otherwise it points into the local optional, which outlives
  // the call.
  auto url = parse(input, base ? &*base : nullptr);
  if (expect_failure) {
    if (url) {
      result.outcome = Outcome::kFailed;
      result.detail = "expected failure, got " + url->href();
    }
    return result;
  }
  if (!url) {
    result.outcome = Outcome::kFailed;
    result.detail = "failed to parse: " + url.error().message;
    return result;
  }
  const std::pair<const char*, std::string> fields[] = {
      {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
      {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
      {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
      {"hash", url->hash()},         {"origin", url->origin()},
  };
  // Only keys present in the row are compared, so a row without origin says nothing about it. The
  // loop does not stop at a mismatch, and detail ends up listing them all.
  for (const auto& [key, actual] : fields) {
    if (!entry.contains(key)) continue;
    const std::string expected = entry[key].get<std::string>();
    if (expected != actual) {
      result.outcome = Outcome::kFailed;
      result.detail += std::string(key) + ": expected " + quote(expected) + ", got " + quote(actual) + "; ";
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// urlpatterntestdata.json

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Copies the recognised string members and leaves the rest at their defaults. A value that is not
// a string is skipped, so {"port": 80} sets no port.
Result<UrlPatternInit> to_init(const json& object) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) continue;
    std::string text = value.get<std::string>();
    if (key == "protocol")
      init.protocol = text;
    else if (key == "username")
      init.username = text;
    else if (key == "password")
      init.password = text;
    else if (key == "hostname")
      init.hostname = text;
    else if (key == "port")
      init.port = text;
    else if (key == "pathname")
      init.pathname = text;
    else if (key == "search")
      init.search = text;
    else if (key == "hash")
      init.hash = text;
    else if (key == "baseURL")
      init.base_url = text;
    // Other members are not part of the dictionary and are ignored, as
    // WebIDL does.
  }
  return init;
}

// The constructor's overloads, (input, baseURL, options) and (input,
// options), resolved the way WebIDL resolves them for these arguments.
Result<UrlPattern> construct(const json& args) {
  // No arguments at all is treated as an empty init record.
  if (args.empty()) return UrlPattern::compile(UrlPatternInit{});
  const json& input = args[0];
  std::optional<std::string> base_url;
  UrlPatternOptions options;
  // The type of the second argument picks the overload: a string is the base URL and may be
  // followed by an options object, while an object is the options and must come last.
  if (args.size() >= 2) {
    if (args[1].is_string()) {
      base_url = args[1].get<std::string>();
      if (args.size() >= 3) {
        if (!args[2].is_object()) return Error{"options is not a dictionary"};
        options.ignore_case = args[2].value("ignoreCase", false);
      }
    } else if (args[1].is_object()) {
      // A third argument selects the three-argument overload, where the
      // dictionary becomes the base URL string and a string is no options
      // dictionary: a TypeError either way.
      if (args.size() >= 3) return Error{"string given where the options dictionary belongs"};
      options.ignore_case = args[1].value("ignoreCase", false);
    }
  }
  if (input.is_string()) {
    if (base_url) return UrlPattern::compile(input.get<std::string>(), std::string_view(*base_url), options);
    return UrlPattern::compile(input.get<std::string>(), std::nullopt, options);
  }
  // Returned as a value, not thrown, so a row whose expected_obj is "error" can count it as the
  // constructor failing.
  if (base_url) return Error{"a base URL is not allowed with an init record"};
  auto init = to_init(input);
  if (!init) return init.error();
  return UrlPattern::compile(*init, options);
}

// Builds the argument for test() and exec(): a string becomes the URL, anything else goes through
// to_init. An empty list leaves the input at its defaults. A second element that is not a string
// makes get() throw, which run_file reports as a malformed case.
Result<UrlPatternInput> to_match_input(const json& inputs) {
  UrlPatternInput input;
  if (inputs.empty()) return input;
  if (inputs[0].is_string()) {
    input.url = inputs[0].get<std::string>();
  } else {
    auto init = to_init(inputs[0]);
    if (!init) return init.error();
    input.init = std::move(init.value());
  }
  if (inputs.size() >= 2) input.base_url = inputs[1].get<std::string>();
  return input;
}

// Any name not tested falls through to hash, so callers must pass names from kComponents.
const std::string& pattern_component(const UrlPattern& pattern, const std::string& name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

// Same fallthrough to hash as in pattern_component. The reference points into result, which must
// outlive it.
const UrlPatternComponentResult& result_component(const UrlPatternResult& result, const std::string& name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// A missing key simply means not listed.
bool is_listed(const json& entry, const std::string& key, const std::string& component) {
  if (!entry.contains(key)) return false;
  for (const auto& item : entry[key]) {
    if (item == component) return true;
  }
  return false;
}

// The component pattern string a case expects, by the data format's rules.
std::string expected_pattern_component(const json& entry, const std::string& component) {
  const json& args = entry.at("pattern");
  // One branch is a temporary, so the conditional yields a copy, and binding it to the const
  // reference keeps it alive until the function returns.
  const json& expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json();
  if (expected_obj.is_object() && expected_obj.contains(component))
    return expected_obj[component].get<std::string>();
  if (is_listed(entry, "exactly_empty_components", component)) return "";
  const bool init_form = !args.empty() && args[0].is_object();
  if (init_form && args[0].contains(component)) {
    return args[0][component].get<std::string>();
  }
  if (init_form) {
    // Depends on the order of kComponents: a given component stops later ones from inheriting from
    // the base. Username and password do not count, so an init with only a username still takes
    // its hostname from the base.
    for (const char* earlier : kComponents) {
      if (component == earlier) break;
      if (std::string(earlier) == "username" || std::string(earlier) == "password") continue;
      if (args[0].contains(earlier)) return "*";
    }
  }
  std::optional<std::string> base_text;
  if (init_form && args[0].contains("baseURL")) {
    base_text = args[0]["baseURL"].get<std::string>();
  } else if (args.size() > 1 && args[1].is_string()) {
    base_text = args[1].get<std::string>();
  }
  // Username and password are not taken from a base URL and end as the wildcard.
  if (base_text && component != "username" && component != "password") {
    auto base = parse(*base_text);
    if (base) {
      // scheme(), query() and fragment() are used because a pattern string carries no delimiters,
      // while protocol(), search() and hash() include the colon, ? and #.
      if (component == "protocol") return base->scheme();
      if (component == "hostname") return base->hostname();
      if (component == "port") return base->port();
      if (component == "pathname") return base->pathname();
      if (component == "search") return base->query().value_or("");
      if (component == "hash") return base->fragment().value_or("");
    }
  }
  return "*";
}

// Works in stages: construct, compare component strings, run test() and exec(), then compare the
// match. A stage whose outcome the next one needs returns early; other mismatches add up in
// detail.
CaseResult run_pattern_case(const json& entry) {
  CaseResult result;
  result.name = "pattern " + quote(entry.at("pattern"));
  if (entry.contains("inputs")) result.name += " inputs " + quote(entry["inputs"]);
  auto fail = [&](std::string detail) {
    result.outcome = Outcome::kFailed;
    result.detail += detail + "; ";
  };

  auto pattern = construct(entry.at("pattern"));
  const json expected_obj = entry.value("expected_obj", json());
  if (expected_obj == "error") {
    if (pattern) fail("expected the constructor to fail");
    return result;
  }
  if (!pattern) {
    fail("constructor failed: " + pattern.error().message);
    return result;
  }
  for (const std::string component : kComponents) {
    std::string expected = expected_pattern_component(entry, component);
    const std::string& actual = pattern_component(*pattern, component);
    if (expected != actual) fail(component + ": expected " + quote(expected) + ", got " + quote(actual));
  }
  if (!entry.contains("inputs")) return result;

  // A row with inputs but no expected_match is read as null, meaning no match is expected.
  const json& expected_match = entry.contains("expected_match") ? entry["expected_match"] : json();
  auto input = to_match_input(entry["inputs"]);
  if (!input) {
    fail("bad inputs: " + input.error().message);
    return result;
  }
  auto tested = pattern->test(*input);
  auto executed = pattern->exec(*input);
  if (expected_match == "error") {
    if (tested) fail("expected test() to fail");
    if (executed) fail("expected exec() to fail");
    return result;
  }
  // Takes the message from the call that failed; when both did, from test().
  if (!tested || !executed) {
    fail("test()/exec() failed: " + (tested ? executed.error().message : tested.error().message));
    return result;
  }
  const bool expect_match = expected_match.is_object();
  if (*tested != expect_match) fail(std::string("test() gave ") + (*tested ? "true" : "false"));
  // Returns on a mismatch because the code below dereferences the match. Past this point a match
  // exists exactly when one is expected.
  if (executed->has_value() != expect_match) {
    fail(std::string("exec() gave ") + (executed->has_value() ? "a match" : "null"));
    return result;
  }
  // The parsed-URL overload, which may answer from a glob reading, agrees.
  if (input->url) {
    std::optional<Url> base;
    if (input->base_url) {
      if (auto parsed_base = parse(*input->base_url)) base = std::move(parsed_base.value());
    }
    // Skipped when a base was given but does not parse, since testing the URL without it would be
    // a different question. An input URL that does not parse is passed over too.
    if (!input->base_url || base) {
      if (auto url = parse(*input->url, base ? &*base : nullptr);
          url && pattern->test(*url) != expect_match) {
        // On a mismatch the actual answer is the opposite of the expected one, hence the swapped
        // words.
        fail(std::string("test(Url) gave ") + (expect_match ? "false" : "true"));
      }
    }
  }
  if (!expect_match) return result;

  // The first dereference opens the Result, the second the optional match inside it.
  const UrlPatternResult& match = **executed;
  // The echoed inputs are the arguments themselves.
  if (expected_match.contains("inputs")) {
    json echoed = entry["inputs"];
    // Calling with no arguments is echoed as one empty init record, so [] is compared as [{}].
    if (echoed.empty()) echoed = json::array({json::object()});
    if (echoed != expected_match["inputs"]) fail("inputs echo: expected " + quote(expected_match["inputs"]));
  }
  for (const std::string component : kComponents) {
    json expected_component;
    // A component the row leaves out is expected to have matched the empty string. Its pattern is
    // normally the wildcard, which captures that as group 0; an exactly empty pattern has no
    // groups.
    if (expected_match.contains(component)) {
      expected_component = expected_match[component];
    } else if (is_listed(entry, "exactly_empty_components", component)) {
      expected_component = json{{"input", ""}, {"groups", json::object()}};
    } else {
      expected_component = json{{"input", ""}, {"groups", json{{"0", ""}}}};
    }
    const UrlPatternComponentResult& actual = result_component(match, component);
    if (expected_component["input"].get<std::string>() != actual.input) {
      fail(component + ".input: expected " + quote(expected_component["input"]) + ", got " +
           quote(actual.input));
    }
    json actual_groups = json::object();
    // A group that took no part becomes null, which keeps it distinct from a group that matched an
    // empty string.
    for (const auto& [name, value] : actual.groups) actual_groups[name] = value ? json(*value) : json();
    if (expected_component["groups"] != actual_groups) {
      fail(component + ".groups: expected " + quote(expected_component["groups"]) + ", got " +
           quote(actual_groups));
    }
  }
  return result;
}

}  // namespace

// An Error here means the file as a whole is unusable; trouble within one row becomes a failed
// CaseResult instead. detected is written only once the format is known and stays untouched on
// error.
Result<std::vector<CaseResult>> run_file(const std::string& path, DataFormat* detected) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error{"cannot open " + path};
  std::stringstream buffer;
  buffer << file.rdbuf();
  json data;
  try {
    data = json::parse(replace_lone_surrogate_escapes(buffer.str()));
  } catch (const json::exception& e) {
    return Error{path + " is not valid JSON: " + e.what()};
  }
  if (!data.is_array()) return Error{path + " is not a list of cases"};

  std::optional<DataFormat> format;
  // The first object settles the format for the whole file, and strings before it are passed over
  // as comments. If no object is found, format stays empty and the file is rejected below.
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    if (entry.contains("pattern")) {
      format = DataFormat::kUrlPattern;
    } else if (entry.contains("input")) {
      format = DataFormat::kUrl;
    } else {
      return Error{path + " holds a case of unknown shape: " + quote(entry)};
    }
    break;
  }
  if (!format) return Error{path + " holds no cases"};
  if (detected) *detected = *format;

  std::vector<CaseResult> results;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;  // comments
    // The try sits inside the loop so that a missing key or wrong type costs only its own row.
    // Anything the row had gathered is lost, and the new result is named after the entire entry.
    try {
      results.push_back(*format == DataFormat::kUrl ? run_url_case(entry) : run_pattern_case(entry));
    } catch (const json::exception& e) {
      CaseResult broken{quote(entry), Outcome::kFailed, std::string("malformed case: ") + e.what()};
      results.push_back(std::move(broken));
    }
  }
  return results;
}

}  // namespace mervo::url::wpt
