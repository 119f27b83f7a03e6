#pragma once
// Reading a command's named arguments from the payload of a page call.
// Every failure comes out as "invalid args `key` for command `command`:
// reason", and the command does not run.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bridge/page_call.h"
#include "common/result.h"

namespace mervo::bridge {

// How a JSON value turns into an argument's type. A failure's message is
// the reason alone; Arguments adds the "invalid args" frame.
template <typename T>
struct ArgumentType;

// "invalid type: <what the value is>, expected <what>"
Error invalid_type(const Json& value, std::string_view expected);
// "invalid value: <what the value is>, expected <what>"
Error invalid_value(const Json& value, std::string_view expected);

template <>
struct ArgumentType<Json> {
  static Result<Json> from_json(const Json& value) { return value; }
};

template <>
struct ArgumentType<std::string> {
  static Result<std::string> from_json(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
  }
};

template <>
struct ArgumentType<bool> {
  static Result<bool> from_json(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
  }
};

template <>
struct ArgumentType<double> {
  static Result<double> from_json(const Json& value) {
    if (!value.is_number()) return invalid_type(value, "f64");
    return value.get<double>();
  }
};

// Integers: JSON integers within the type's range.
Result<std::int64_t> integer_in_range(const Json& value, std::int64_t min, std::uint64_t max,
                                      std::string_view type_name);

#define MERVO_INTEGER_ARGUMENT(type, type_name)                                    \
  template <>                                                                      \
  struct ArgumentType<type> {                                                      \
    static Result<type> from_json(const Json& value) {                             \
      auto number = integer_in_range(value, std::numeric_limits<type>::min(),      \
                                     std::numeric_limits<type>::max(), type_name); \
      if (!number) return number.error();                                          \
      return static_cast<type>(*number);                                           \
    }                                                                              \
  };

MERVO_INTEGER_ARGUMENT(std::uint8_t, "u8")
MERVO_INTEGER_ARGUMENT(std::uint32_t, "u32")
MERVO_INTEGER_ARGUMENT(std::int32_t, "i32")
MERVO_INTEGER_ARGUMENT(std::int64_t, "i64")
#undef MERVO_INTEGER_ARGUMENT

template <typename Element>
struct ArgumentType<std::vector<Element>> {
  static Result<std::vector<Element>> from_json(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<Element> elements;
    elements.reserve(value.size());
    for (const Json& item : value) {
      auto element = ArgumentType<Element>::from_json(item);
      if (!element) return element.error();
      elements.push_back(std::move(*element));
    }
    return elements;
  }
};

class Arguments {
 public:
  Arguments(const PageCallBody& body, std::string_view command) : body_(body), command_(command) {}

  template <typename T>
  Result<T> required(std::string_view key) const {
    auto member = find(key, /*optional=*/false);
    if (!member) return member.error();
    if (*member == nullptr) return wrap(key, Error{missing_key_reason(key)});
    auto value = ArgumentType<T>::from_json(**member);
    if (!value) return wrap(key, value.error());
    return value;
  }

  // Absent and JSON null both give no value.
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    auto member = find(key, /*optional=*/true);
    if (!member) return member.error();
    if (*member == nullptr || (*member)->is_null()) return std::optional<T>{};
    auto value = ArgumentType<T>::from_json(**member);
    if (!value) return wrap(key, value.error());
    return std::optional<T>(std::move(*value));
  }

  std::string_view command() const { return command_; }

 private:
  // The member under key, nullptr when absent; an error for a nameless
  // required argument or a bytes payload.
  Result<const Json*> find(std::string_view key, bool optional) const;
  std::string missing_key_reason(std::string_view key) const;
  Error wrap(std::string_view key, const Error& reason) const;

  const PageCallBody& body_;
  std::string_view command_;
};

}  // namespace mervo::bridge
