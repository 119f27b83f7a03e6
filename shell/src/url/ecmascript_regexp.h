#pragma once
// URL Pattern generates ECMAScript regular expressions for the "v" flag
// (https://tc39.es/ecma262/#sec-patterns). The ICU engine speaks a related
// but different dialect, so each generated expression is checked against
// the ECMAScript grammar and rewritten into ICU syntax with the same
// meaning: the character classes \d \w \s and ".", "$", class set
// operations, escapes, and group names. Capturing groups keep their order.

#include <string>
#include <string_view>

#include "common/result.h"

namespace mervo::url {

// Returns the ICU pattern, or an error when `source` is not a valid
// ECMAScript pattern under the "v" flag.
Result<std::u32string> translate_ecmascript_regexp(std::u32string_view source);

}  // namespace mervo::url
