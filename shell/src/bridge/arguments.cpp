/*
 * Turns named members of a page call's JSON body into typed command arguments, and words the
 * errors when that fails. The typed readers in the header take a member from find(), hand it to a
 * converter, which for integers goes through integer_in_range(), and pass the converter's bare
 * reason to wrap(). Errors from find() are already framed, so the readers return them as they are.
 */
#include "bridge/arguments.h"

namespace mervo::bridge {
namespace {

// Sequences and maps are named by kind alone, so a large array or object never ends up in an error
// message.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + to_json_text(value);
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

}  // namespace

Error invalid_type(const Json& value, std::string_view expected) {
  return Error{"invalid type: " + describe(value) + ", expected " + std::string(expected)};
}

Error invalid_value(const Json& value, std::string_view expected) {
  return Error{"invalid value: " + describe(value) + ", expected " + std::string(expected)};
}

Result<std::int64_t> integer_in_range(const Json& value, std::int64_t min, std::uint64_t max,
                                      std::string_view type_name) {
  // The JSON library also answers is_number_integer() for unsigned values, so this test has to
  // come first: 2^63 read as signed would turn negative. For u8, 300 exceeds 255 and is refused
  // here.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > max) return invalid_value(value, type_name);
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // The cast is reached only for non-negative numbers, since -1 would become 2^64 - 1. A u8
    // given -1 already fails against min 0.
    if (number < min || (number >= 0 && static_cast<std::uint64_t>(number) > max)) {
      return invalid_value(value, type_name);
    }
    return number;
  }
  return invalid_type(value, type_name);
}

// Reading an argument, steps 1 to 4; step 5's frame is added by wrap().
Result<const Json*> Arguments::find(std::string_view key, bool optional) const {
  // 1. A required argument needs a name.
  if (key.empty() && !optional) {
    return wrap(key, Error{"command " + std::string(command_) +
                           " has an argument with no name with a non-optional value"});
  }
  // 2. Named arguments cannot come out of a bytes payload.
  if (std::holds_alternative<Bytes>(body_)) {
    return wrap(key, Error{"command " + std::string(command_) + " expected a value for key " +
                           std::string(key) + " but the IPC call used a bytes payload"});
  }
  // 3. A body that is not an object has no members.
  const Json& json = std::get<Json>(body_);
  if (json.is_object()) {
    const auto member = json.find(key);
    // Points into the body, so it is valid only while that body lives. A member holding JSON null
    // gives a non-null pointer, which keeps it apart from an absent one.
    if (member != json.end()) return &*member;
  }
  // 4. Absent.
  return static_cast<const Json*>(nullptr);
}

std::string Arguments::missing_key_reason(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

Error Arguments::wrap(std::string_view key, const Error& reason) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
               "`: " + reason.message};
}

}  // namespace mervo::bridge
