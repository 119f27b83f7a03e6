// The WHATWG URL Pattern Standard (urlpattern.whatwg.org):
// tokenizer, pattern parser, constructor-string parser, canonicalisation of
// each component through the URL parser, regular-expression generation and
// matching. Pattern text is handled as code points (std::u32string), as the
// standard's indices count code points; everything else is UTF-8.

#include "url/url_pattern.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/text_decoding.h"
#include "url/ecmascript_regexp.h"
#include "url/url_internal.h"

// Early return of a failure: URL_TRY(status), URL_TRY_ASSIGN(declaration, result).
// NOLINTBEGIN(bugprone-macro-parentheses): lhs is a declaration, which parentheses would break.
#define URL_TRY_ASSIGN(lhs, expr)                                                     \
  auto URL_TRY_CONCAT(try_, __LINE__) = (expr);                                       \
  if (!URL_TRY_CONCAT(try_, __LINE__)) return URL_TRY_CONCAT(try_, __LINE__).error(); \
  lhs = std::move(URL_TRY_CONCAT(try_, __LINE__).value())
// NOLINTEND(bugprone-macro-parentheses)
#define URL_TRY_CONCAT_INNER(a, b) a##b
// The extra macro level lets the preprocessor expand __LINE__ before the paste. Pasting directly
// would give each use the same name, and two URL_TRY_ASSIGN uses in one scope would then clash.
#define URL_TRY_CONCAT(a, b) URL_TRY_CONCAT_INNER(a, b)
// The do/while wrapper makes the macro one statement and keeps try_status local, so it can be used
// repeatedly in a block. The expression is evaluated once, and its error is returned from the
// enclosing function.
#define URL_TRY(expr)                           \
  do {                                          \
    auto try_status = (expr);                   \
    if (!try_status) return try_status.error(); \
  } while (false)

namespace mervo::url {
namespace {

using std::u32string;
using std::u32string_view;

// ---------------------------------------------------------------------------
// Code point helpers

// UTF-8 decoding as the Encoding standard does it: each maximal ill-formed
// subsequence becomes one U+FFFD.
u32string to_code_points(std::string_view utf8) {
  // Each round consumes at least one byte and emits exactly one code point, so the byte count is
  // an upper bound for the reservation.
  u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // The bounds lower and upper apply to the second byte alone; later continuation bytes take the
    // full range 0x80 to 0xBF. Narrowing the second byte is enough to refuse overlong forms,
    // surrogates and values above U+10FFFF.
    std::size_t length = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      cp = b & 0x0Fu;
      // After E0, a second byte under A0 would spell a value below U+0800, which has a shorter
      // form. After ED, one above 9F would spell a surrogate.
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      cp = b & 0x07u;
      // After F0, a second byte under 90 would spell a value below U+10000. After F4, one above 8F
      // would pass U+10FFFF.
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    }
    // Length stays 0 for a stray continuation byte, for C0 and C1, and for F5 and above. None of
    // these can start a sequence, so one byte is replaced and reading goes on at the next.
    if (length == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // j counts the bytes accepted so far, the lead byte included. For E2 82 41 the loop stops at j
    // == 2 because 41 is no continuation byte; one U+FFFD is emitted, i moves by 2, and the 41 is
    // then read as "A". Input that ends in the middle of a sequence stops the loop the same way.
    std::size_t j = 1;
    for (; j < length && i + j < utf8.size(); ++j) {
      auto cont = static_cast<unsigned char>(utf8[i + j]);
      if (cont < (j == 1 ? lower : 0x80) || cont > (j == 1 ? upper : 0xBF)) break;
      cp = (cp << 6) | (cont & 0x3Fu);
    }
    out.push_back(j == length ? cp : 0xFFFD);
    i += j;
  }
  return out;
}

std::string to_utf8(u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) text::append_utf8(out, cp);
  return out;
}

bool is_ascii(char32_t c) { return c < 0x80; }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// WHATWG URL Pattern Standard section is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t c, bool first) {
  // A digit is not ID_Start, so a name written in a pattern cannot begin with one. Unnamed groups
  // are numbered "0", "1" and so on, and generate_pattern_string relies on this difference to tell
  // the two kinds apart.
  if (first) return c == '$' || c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  // The zero-width non-joiner and joiner are accepted after the first code point only, as in
  // ECMAScript identifiers.
  return c == '$' || c == 0x200C || c == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

Error type_error(std::string message) { return Error{std::move(message)}; }

// ---------------------------------------------------------------------------
// WHATWG URL Pattern Standard section tokenizing

enum class TokenType {
  kOpen,
  kClose,
  // The value is the text between the outer parentheses, without them.
  kRegexp,
  // The value leaves out the leading colon.
  kName,
  kChar,
  // The value is the code point after the backslash, so the parsers see the literal character
  // while the type records that it was escaped.
  kEscapedChar,
  kOtherModifier,
  // Kept apart from kOtherModifier because "*" is either a wildcard or a modifier, and only the
  // parser can tell which from what stands before it.
  kAsterisk,
  // Closes each finished token list, with an empty value and an index equal to the input length.
  // The parsers count on it being there when they look at the current token.
  kEnd,
  // Produced under the lenient policy only; its value is the text that could not be read as
  // pattern syntax.
  kInvalidChar
};

// index is the code point position where the token's source text begins, including a sign that
// value drops. In "/a/:id" the name token has index 3 and value "id". Cutting source text between
// two tokens must therefore go by index, not by joining values.
struct Token {
  TokenType type;
  std::size_t index;
  u32string value;
};

enum class TokenizePolicy { kStrict, kLenient };

// index_ marks the start of the token being read, while next_index_ and code_point_ are the
// look-ahead. Only add_token moves index_, so a branch may scan ahead freely and still fall back
// to the token's start. The input is held as a view and must outlive the object; run() moves the
// tokens out, so an instance serves one run.
class Tokenizer {
 public:
  Tokenizer(u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // WHATWG URL Pattern Standard section tokenize
  Result<std::vector<Token>> run() {
    // Each branch either returns an error or adds a token that ends past index_, directly or
    // through process_tokenizing_error. That is what makes the loop end.
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      if (code_point_ == '*') {
        add_token_with_default_position_and_length(TokenType::kAsterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_token_with_default_position_and_length(TokenType::kOtherModifier);
        continue;
      }
      if (code_point_ == '\\') {
        // A backslash at the very end has nothing to escape, and reading on would pass the end of
        // the input. In lenient mode the backslash itself becomes the invalid token.
        if (index_ == input_.size() - 1) {
          URL_TRY(process_tokenizing_error(next_index_, index_));
          continue;
        }
        // The value starts after the backslash while index_ still points at it, so "\:" gives the
        // value ":" with the index of the backslash.
        std::size_t escaped_index = next_index_;
        get_next_code_point();
        add_token_with_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_token_with_default_position_and_length(TokenType::kOpen);
        continue;
      }
      if (code_point_ == '}') {
        add_token_with_default_position_and_length(TokenType::kClose);
        continue;
      }
      if (code_point_ == ':') {
        // The scan reads one code point beyond the name before it stops, so next_index_ is not the
        // end of the name. name_position moves on accepted code points only: for ":id/" it ends at
        // 3 and the value is "id".
        std::size_t name_position = next_index_;
        std::size_t name_start = name_position;
        while (name_position < input_.size()) {
          seek_and_get_next_code_point(name_position);
          bool first_code_point = name_position == name_start;
          if (!is_valid_name_code_point(code_point_, first_code_point)) break;
          name_position = next_index_;
        }
        // No name follows the colon, as in ":80" or "://". Lenient mode keeps the ":" as a
        // one-character invalid token, which ConstructorStringParser then accepts as a separator.
        if (name_position <= name_start) {
          URL_TRY(process_tokenizing_error(name_start, index_));
          continue;
        }
        add_token_with_default_length(TokenType::kName, name_position, name_start);
        continue;
      }
      if (code_point_ == '(') {
        // depth counts the open parentheses, this one included. On an error in lenient mode only
        // the "(" becomes an invalid token, and tokenizing starts again right after it, not where
        // the scan stopped.
        int depth = 1;
        std::size_t regexp_position = next_index_;
        std::size_t regexp_start = regexp_position;
        bool error = false;
        while (regexp_position < input_.size()) {
          seek_and_get_next_code_point(regexp_position);
          if (!is_ascii(code_point_)) {
            URL_TRY(process_tokenizing_error(regexp_start, index_));
            error = true;
            break;
          }
          // The value is later wrapped in a capturing "(...)". A leading "?" would turn "(?:x)"
          // into a group that captures nothing, and the capture numbers would no longer line up
          // with the name list.
          if (regexp_position == regexp_start && code_point_ == '?') {
            URL_TRY(process_tokenizing_error(regexp_start, index_));
            error = true;
            break;
          }
          // The backslash and the code point after it are consumed as a pair, so an escaped "\)"
          // or "\(" does not change depth.
          if (code_point_ == '\\') {
            if (regexp_position == input_.size() - 1) {
              URL_TRY(process_tokenizing_error(regexp_start, index_));
              error = true;
              break;
            }
            get_next_code_point();
            if (!is_ascii(code_point_)) {
              URL_TRY(process_tokenizing_error(regexp_start, index_));
              error = true;
              break;
            }
            regexp_position = next_index_;
            continue;
          }
          if (code_point_ == ')') {
            --depth;
            if (depth == 0) {
              regexp_position = next_index_;
              break;
            }
          } else if (code_point_ == '(') {
            ++depth;
            // A "(" in last place can never be closed, and peeking at the next code point would
            // read past the input.
            if (regexp_position == input_.size() - 1) {
              URL_TRY(process_tokenizing_error(regexp_start, index_));
              error = true;
              break;
            }
            // A plain nested "(...)" would capture as well and shift the numbers of the groups
            // after it, so a nested group must go on with "?", as "(?:...)" does.
            std::size_t temporary_position = next_index_;
            get_next_code_point();
            if (code_point_ != '?') {
              URL_TRY(process_tokenizing_error(regexp_start, index_));
              error = true;
              break;
            }
            // The peeked "?" is given back, so that the next round reads it as ordinary expression
            // text.
            next_index_ = temporary_position;
          }
          regexp_position = next_index_;
        }
        if (error) continue;
        if (depth != 0) {
          URL_TRY(process_tokenizing_error(regexp_start, index_));
          continue;
        }
        // regexp_position is already past the closing parenthesis, hence the minus one. For
        // "(\d+)" at the start of the input, regexp_start is 1 and regexp_position is 5, so the
        // length is 3 and the value is "\d+".
        std::size_t regexp_length = regexp_position - regexp_start - 1;
        // An empty "()" counts as a syntax error, so a kRegexp token has a non-empty value.
        if (regexp_length == 0) {
          URL_TRY(process_tokenizing_error(regexp_start, index_));
          continue;
        }
        add_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
        continue;
      }
      add_token_with_default_position_and_length(TokenType::kChar);
    }
    // index_ equals the input length here, which substr accepts as a start for an empty value.
    add_token_with_default_length(TokenType::kEnd, index_, index_);
    return std::move(tokens_);
  }

 private:
  // There is no bounds check: callers must know that next_index_ is below the input length, which
  // is why the branches above test for the last position before they look ahead.
  void get_next_code_point() {
    code_point_ = input_[next_index_];
    ++next_index_;
  }
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // The token takes index_ as its start, so it has to be pushed before index_ moves on.
    tokens_.push_back(Token{type, index_, u32string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // WHATWG URL Pattern Standard section process-a-tokenizing-error
  Status process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) return type_error("invalid pattern syntax");
    // Lenient mode returns success after adding the token, so URL_TRY falls through and the
    // caller's own "continue" or error flag decides how scanning resumes.
    add_token_with_default_length(TokenType::kInvalidChar, next_position, value_position);
    return {};
  }

  // Not owned; the token values are copies and outlive it.
  u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

Result<std::vector<Token>> tokenize(u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// ---------------------------------------------------------------------------
// WHATWG URL Pattern Standard section parsing-patterns

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

// One unit of a parsed pattern. In a pathname "/:id?" becomes a kSegmentWildcard with name "id",
// prefix "/" and modifier kOptional. Prefix and suffix belong to the group, so they are repeated
// or left out together with it.
struct Part {
  PartType type;
  // Literal text for kFixedText and the expression for kRegexp. It is empty for both wildcard
  // types, whose expression is worked out again from the options when needed.
  u32string value;
  Modifier modifier;
  // Empty for kFixedText only. Other parts hold the written name or, when unnamed, a decimal
  // number counted from 0.
  u32string name;
  u32string prefix;
  u32string suffix;
};

// WHATWG URL Pattern Standard section options-header
struct Options {
  u32string delimiter_code_point;  // empty or one code point
  // A single unescaped character equal to this one, standing right before a group, is drawn into
  // the group as its prefix. With "/" this makes the slash in "/:id?" optional along with the
  // segment.
  u32string prefix_code_point;
  bool ignore_case = false;
};

const Options kDefaultOptions{U"", U"", false};
// A segment wildcard stops at ".", but no prefix is absorbed: in "a.:x" the dot stays fixed text.
const Options kHostnameOptions{U".", U"", false};
// "/" both ends a segment and acts as a prefix.
const Options kPathnameOptions{U"/", U"/", false};

using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

// Also the text add_part compares with, so that a hand-written "(.*)" is recognised as the full
// wildcard.
const u32string kFullWildcardRegexpValue = U".*";

// WHATWG URL Pattern Standard section escape-a-regexp-string
u32string escape_regexp_string(u32string_view input) {
  // "a.b" becomes "a\.b". The slash is escaped too, as in an ECMAScript expression literal; the
  // result still goes through translate_ecmascript_regexp before ICU reads it.
  u32string result;
  for (char32_t c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result.push_back('\\');
        break;
      default:
        break;
    }
    result.push_back(c);
  }
  return result;
}

// WHATWG URL Pattern Standard section escape-a-pattern-string
u32string escape_pattern_string(u32string_view input) {
  // Only characters with a meaning to the tokenizer are escaped, so "/" and "." pass unchanged.
  // Text treated this way tokenizes back to the same literal code points.
  u32string result;
  for (char32_t c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result.push_back('\\');
        break;
      default:
        break;
    }
    result.push_back(c);
  }
  return result;
}

// WHATWG URL Pattern Standard section generate-a-segment-wildcard-regexp
u32string generate_segment_wildcard_regexp(const Options& options) {
  // Gives "[^\/]+?" for pathnames and "[^\.]+?" for hostnames. With no delimiter it gives "[^]+?",
  // which in ECMAScript is any code point, one or more times.
  return U"[^" + escape_regexp_string(options.delimiter_code_point) + U"]+?";
}

// WHATWG URL Pattern Standard section convert-a-modifier-to-a-string
u32string_view modifier_to_string(Modifier modifier) {
  // The views point at string literals, so they stay valid after the return.
  switch (modifier) {
    case Modifier::kZeroOrMore:
      return U"*";
    case Modifier::kOptional:
      return U"?";
    case Modifier::kOneOrMore:
      return U"+";
    case Modifier::kNone:
      return U"";
  }
  return U"";
}

// Builds the part list from strict tokens. Literal characters gather in pending_fixed_value_ and
// are flushed as one kFixedText part before anything else is appended, which keeps the parts in
// pattern order and gives the canonicaliser whole runs of text. run() moves the list out, so an
// instance parses one pattern.
class PatternParser {
 public:
  PatternParser(const Options& options, EncodingCallback encoding_callback)
      : options_(options),
        encoding_callback_(std::move(encoding_callback)),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  // WHATWG URL Pattern Standard section parse-a-pattern-string
  Result<std::vector<Part>> run(u32string_view input) {
    // The token list does not change after this, so the Token pointers handed out by the
    // try_consume methods stay valid for the whole run.
    URL_TRY_ASSIGN(token_list_, tokenize(input, TokenizePolicy::kStrict));
    while (index_ < token_list_.size()) {
      // A character is taken before looking for a group because it may turn out to be the group's
      // prefix. In "/a/:id" the first "/" and the "a" have no group after them and become fixed
      // text, while the second "/" is followed by a name.
      const Token* char_token = try_consume_token(TokenType::kChar);
      const Token* name_token = try_consume_token(TokenType::kName);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
      if (name_token || regexp_or_wildcard_token) {
        u32string prefix;
        if (char_token) prefix = char_token->value;
        // A character other than the option's prefix belongs to the text before the group, so it
        // must join the pending text before the flush below.
        if (!prefix.empty() && prefix != options_.prefix_code_point) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        URL_TRY(maybe_add_part_from_pending_fixed_value());
        // A modifier is looked for only directly after a group, so here "*" means repetition and
        // not a new wildcard.
        const Token* modifier_token = try_consume_modifier_token();
        URL_TRY(add_part(prefix, name_token, regexp_or_wildcard_token, U"", modifier_token));
        continue;
      }
      const Token* fixed_token = char_token;
      // An escaped character is tried only after the group check, so it never becomes an implicit
      // prefix: "\/:id" keeps the slash as fixed text in front of the group.
      if (!fixed_token) fixed_token = try_consume_token(TokenType::kEscapedChar);
      if (fixed_token) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      const Token* open_token = try_consume_token(TokenType::kOpen);
      if (open_token) {
        // Inside braces all the text before the group is the prefix and all the text after it is
        // the suffix, whatever the options say. With no group inside, the first call takes
        // everything and the suffix is empty.
        u32string prefix = consume_text();
        name_token = try_consume_token(TokenType::kName);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
        u32string suffix = consume_text();
        // A second group or a nested "{" leaves a token other than "}" here and is refused.
        URL_TRY(consume_required_token(TokenType::kClose));
        const Token* modifier_token = try_consume_modifier_token();
        URL_TRY(add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token));
        continue;
      }
      // Only kEnd or a token with no place here gets this far. A stray "}" or a modifier after
      // plain text, as in "a+", fails at the required kEnd.
      URL_TRY(maybe_add_part_from_pending_fixed_value());
      URL_TRY(consume_required_token(TokenType::kEnd));
    }
    return std::move(part_list_);
  }

 private:
  // WHATWG URL Pattern Standard section try-to-consume-a-token
  const Token* try_consume_token(TokenType type) {
    // No bounds check is made: kEnd is the last token and is consumed only by the final step of
    // run(), after which the loop ends.
    const Token& next_token = token_list_[index_];
    if (next_token.type != type) return nullptr;
    ++index_;
    return &next_token;
  }
  const Token* try_consume_modifier_token() {
    const Token* token = try_consume_token(TokenType::kOtherModifier);
    // Tried after the other modifiers; "**" therefore parses as one full wildcard repeated zero or
    // more times.
    if (token) return token;
    return try_consume_token(TokenType::kAsterisk);
  }
  const Token* try_consume_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_consume_token(TokenType::kRegexp);
    // After a name a "*" is left alone for the modifier step, so ":id*" is a repeated ":id" and
    // not a name followed by a wildcard. A "(...)" after a name does replace its default
    // expression.
    if (!name_token && !token) token = try_consume_token(TokenType::kAsterisk);
    return token;
  }
  Status consume_required_token(TokenType type) {
    if (!try_consume_token(type)) return type_error("invalid pattern syntax");
    return {};
  }
  u32string consume_text() {
    u32string result;
    while (true) {
      const Token* token = try_consume_token(TokenType::kChar);
      if (!token) token = try_consume_token(TokenType::kEscapedChar);
      if (!token) break;
      result += token->value;
    }
    return result;
  }
  // Tokens are code points while the canonicalisers work on UTF-8, hence the conversion both ways.
  // An error of the canonicaliser fails the whole pattern.
  Result<u32string> encode(u32string_view value) {
    auto encoded = encoding_callback_(to_utf8(value));
    if (!encoded) return encoded.error();
    return to_code_points(*encoded);
  }
  // WHATWG URL Pattern Standard section maybe-add-a-part-from-the-pending-fixed-value
  Status maybe_add_part_from_pending_fixed_value() {
    // Nothing pending means no part, so this may be called before any append without leaving empty
    // parts behind.
    if (pending_fixed_value_.empty()) return {};
    URL_TRY_ASSIGN(u32string encoded_value, encode(pending_fixed_value_));
    pending_fixed_value_.clear();
    part_list_.push_back(
        Part{PartType::kFixedText, std::move(encoded_value), Modifier::kNone, U"", U"", U""});
    return {};
  }
  // Fixed text has an empty name and a group's name is never empty, so literals cannot cause a
  // false duplicate.
  bool is_duplicate_name(const u32string& name) const {
    for (const auto& part : part_list_) {
      if (part.name == name) return true;
    }
    return false;
  }
  // WHATWG URL Pattern Standard section add-a-part
  Status add_part(const u32string& prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
                  const u32string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token) {
      if (modifier_token->value == U"?") {
        modifier = Modifier::kOptional;
      } else if (modifier_token->value == U"*") {
        modifier = Modifier::kZeroOrMore;
      } else if (modifier_token->value == U"+") {
        modifier = Modifier::kOneOrMore;
      }
    }
    // Braces around plain text without a modifier add nothing, so the text joins the pending run:
    // "a{b}c" ends up as the single fixed part "abc".
    if (!name_token && !regexp_or_wildcard_token && modifier == Modifier::kNone) {
      pending_fixed_value_ += prefix;
      return {};
    }
    // The plain-group path in run() has flushed already, but the brace path has not. Without this
    // call the text before "{...}" would end up after it.
    URL_TRY(maybe_add_part_from_pending_fixed_value());
    if (!name_token && !regexp_or_wildcard_token) {
      // Empty braces with a modifier, such as "{}?", match nothing and leave no part.
      if (prefix.empty()) return {};
      URL_TRY_ASSIGN(u32string encoded_value, encode(prefix));
      part_list_.push_back(Part{PartType::kFixedText, std::move(encoded_value), modifier, U"", U"", U""});
      return {};
    }
    u32string regexp_value;
    if (!regexp_or_wildcard_token) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexpValue;
    } else {
      regexp_value = regexp_or_wildcard_token->value;
    }
    PartType type = PartType::kRegexp;
    // The comparison is by text, so a group that spells out a wildcard's own expression becomes
    // that wildcard. In a pathname "([^\/]+?)" is a segment wildcard, and "(.*)" equals "*", which
    // lets it use the faster glob matching as well.
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    u32string name;
    if (name_token) {
      name = name_token->value;
    } else if (regexp_or_wildcard_token) {
      name = to_code_points(std::to_string(next_numeric_name_));
      ++next_numeric_name_;
    }
    if (is_duplicate_name(name)) return type_error("duplicate group name");
    // Prefix and suffix are canonicalised apart from each other and from the surrounding text. The
    // regular expression itself does not go through the callback.
    URL_TRY_ASSIGN(u32string encoded_prefix, encode(prefix));
    URL_TRY_ASSIGN(u32string encoded_suffix, encode(suffix));
    part_list_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                              std::move(encoded_prefix), std::move(encoded_suffix)});
    return {};
  }

  // Held by reference, so the options must outlive the parser.
  const Options& options_;
  EncodingCallback encoding_callback_;
  u32string segment_wildcard_regexp_;
  std::vector<Token> token_list_;
  std::vector<Part> part_list_;
  // Literal text not yet canonicalised; it must be flushed before another part is appended.
  u32string pending_fixed_value_;
  std::size_t index_ = 0;
  // Counts unnamed groups only, so it can differ from the group's position in the part list.
  std::size_t next_numeric_name_ = 0;
};

// The views may point at temporaries built in the call's argument list; these live until the full
// call ends, and the text is copied before that.
void append(u32string& out, std::initializer_list<u32string_view> pieces) {
  for (u32string_view piece : pieces) out += piece;
}

// WHATWG URL Pattern Standard section generate-a-regular-expression-and-name-list
std::pair<u32string, std::vector<u32string>> generate_regexp_and_name_list(const std::vector<Part>& part_list,
                                                                           const Options& options) {
  // The expression gets exactly one added capturing group for each part that is not fixed text;
  // the other parentheses are written as "(?:". Entry n of name_list therefore names capture n +
  // 1, the order exec() and make_component_result rely on.
  u32string result = U"^";
  std::vector<u32string> name_list;
  for (const Part& part : part_list) {
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_regexp_string(part.value);
      } else {
        // The non-capturing group makes the modifier cover the whole text: "{ab}+" becomes
        // "(?:ab)+" and not "ab+".
        append(result, {U"(?:", escape_regexp_string(part.value), U")", modifier_to_string(part.modifier)});
      }
      continue;
    }
    name_list.push_back(part.name);
    u32string regexp_value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexpValue;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional) {
        append(result, {U"(", regexp_value, U")", modifier_to_string(part.modifier)});
      } else {
        // The repetition goes inside the capture. "(x)+" would keep only the last round, while
        // "((?:x)+)" captures all of them.
        append(result, {U"((?:", regexp_value, U")", modifier_to_string(part.modifier), U")"});
      }
      continue;
    }
    const u32string prefix = escape_regexp_string(part.prefix);
    const u32string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional) {
      // "/:id?" in a pathname becomes "(?:\/([^\/]+?))?": the slash comes and goes with the
      // segment but stays out of the capture.
      append(result,
             {U"(?:", prefix, U"(", regexp_value, U")", suffix, U")", modifier_to_string(part.modifier)});
      continue;
    }
    // Between two rounds stand the suffix of one and the prefix of the next. "/:p+" becomes
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", so "/a/b/c" captures "a/b/c": the outer prefix and
    // suffix are left out, the inner separators are kept.
    append(result, {U"(?:", prefix, U"((?:", regexp_value, U")(?:", suffix, prefix, U"(?:", regexp_value,
                    U"))*)", suffix, U")"});
    // The form above needs at least one round, so zero rounds are allowed by making the whole of
    // it optional.
    if (part.modifier == Modifier::kZeroOrMore) result += U"?";
  }
  result += U"$";
  return {std::move(result), std::move(name_list)};
}

// WHATWG URL Pattern Standard section generate-a-pattern-string
u32string generate_pattern_string(const std::vector<Part>& part_list, const Options& options) {
  // Writes text that should parse back to the same parts. Most of the work is deciding when braces
  // are needed, because a neighbouring part could otherwise be read as belonging to this one.
  u32string result;
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    const Part& part = part_list[index];
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += U"{" + escape_pattern_string(part.value) + U"}";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // Names that start with a digit come from the automatic numbering and are not written out.
    // Reading name[0] relies on parts other than fixed text having a non-empty name.
    bool custom_name = !is_ascii_digit(part.name[0]);
    // A suffix, or a prefix other than the option's own, can only be written inside braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == Modifier::kNone && next_part && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::kFixedText) {
        // Text that could continue the name needs the braces: ":a" followed by the fixed text "b"
        // would read as ":ab", so "{:a}b" is written.
        if (!next_part->value.empty() && is_valid_name_code_point(next_part->value[0], false))
          needs_grouping = true;
      } else {
        // An unnamed group after a bare name would be taken as the name's expression: ":a"
        // followed by "(x)" must become "{:a}(x)".
        if (!next_part->name.empty() && is_ascii_digit(next_part->name[0])) needs_grouping = true;
      }
    }
    // Fixed text ending in "/" would hand that slash to this group as its prefix. The braces in
    // "/{:id}" keep the slash outside, which matters once the group is optional or repeated.
    if (!needs_grouping && part.prefix.empty() && previous_part &&
        previous_part->type == PartType::kFixedText && !previous_part->value.empty() &&
        !options.prefix_code_point.empty() && previous_part->value.back() == options.prefix_code_point[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += U"{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += U":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += U"(" + part.value + U")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no short form, so its expression is spelled out; add_part
      // recognises it again by comparing the text.
      result += U"(" + generate_segment_wildcard_regexp(options) + U")";
    } else if (part.type == PartType::kFullWildcard) {
      // The short "*" is used only where it cannot be read as a modifier. Right after a group
      // without a modifier, such as ":a", it would make that group repeat, so "(.*)" is written. A
      // named full wildcard needs the long form too, as in ":a(.*)".
      if (!custom_name &&
          (!previous_part || previous_part->type == PartType::kFixedText ||
           previous_part->modifier != Modifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += U"*";
      } else {
        result += U"(" + kFullWildcardRegexpValue + U")";
      }
    }
    // Inside the braces a suffix such as "b" would lengthen the name. The backslash in "{:a\b}"
    // ends the name and leaves the suffix unchanged.
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(part.suffix[0], false)) {
      result += U"\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += U"}";
    // The modifier goes after the closing brace so that it covers prefix and suffix too.
    result += modifier_to_string(part.modifier);
  }
  return result;
}

// ---------------------------------------------------------------------------
// WHATWG URL Pattern Standard section canonicalization

// WHATWG URL Pattern Standard section create-a-dummy-url
Url create_dummy_url() {
  // Parsed once, on first use. Callers get a copy, because the canonicalisers write into the
  // record and must not see each other's values.
  static const Url dummy = [] {
    auto parsed = parse("https://dummy.invalid/");
    return parsed ? parsed.value() : Url();
  }();
  return dummy;
}

// WHATWG URL Pattern Standard section canonicalize-a-protocol
Result<std::string> canonicalize_protocol(std::string_view value) {
  // An empty value is answered before parsing, since "://dummy.test" has no scheme and would fail
  // although an empty protocol pattern is allowed.
  if (value.empty()) return std::string();
  // Borrows the parser's own scheme rules: "HTTP" comes back as "http", and text that cannot be a
  // scheme fails.
  auto parse_result = parse(std::string(value) + "://dummy.test");
  if (!parse_result) return type_error("invalid protocol");
  return parse_result->scheme();
}

// WHATWG URL Pattern Standard section canonicalize-a-username
Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url = create_dummy_url();
  // The setter percent-encodes what user information may not hold, and the getter returns that
  // form, which is also how a parsed URL presents it.
  UrlAccess::set_username(dummy_url, value);
  return dummy_url.username();
}

// WHATWG URL Pattern Standard section canonicalize-a-password
Result<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url = create_dummy_url();
  UrlAccess::set_password(dummy_url, value);
  return dummy_url.password();
}

// WHATWG URL Pattern Standard section canonicalize-a-hostname
Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url = create_dummy_url();
  // The dummy record has the special scheme https, so the text is handled as a domain:
  // "Example.COM" becomes "example.com", the form a parsed URL has.
  if (!UrlAccess::parse_with_override(value, dummy_url, ParserState::kHostname)) {
    return type_error("invalid hostname");
  }
  return dummy_url.hostname();
}

// WHATWG URL Pattern Standard section canonicalize-an-ipv6-hostname
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  // The value can be just a piece of an address, such as the text before a group, so it is checked
  // character by character and not parsed as a whole. A dot is refused, which rules out the form
  // with an embedded IPv4 address.
  std::string result;
  for (char c : value) {
    if (!is_ascii_hex_digit(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':') {
      return type_error("invalid IPv6 hostname");
    }
    // Only A to F can be upper case here after the check above; adding 32 gives the lower-case
    // letter.
    result.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  }
  return result;
}

// WHATWG URL Pattern Standard section canonicalize-a-port
Result<std::string> canonicalize_port(std::string_view port_value,
                                      std::optional<std::string_view> protocol_value) {
  if (port_value.empty()) return std::string();
  // A new record, not the https dummy: a port is dropped as its scheme's
  // default only when the scheme is known.
  Url dummy_url;
  // With "https" the value "443" comes back as an empty string. With std::nullopt the record has
  // no scheme, so "443" stays "443".
  if (protocol_value) UrlAccess::set_scheme(dummy_url, *protocol_value);
  if (!UrlAccess::parse_with_override(port_value, dummy_url, ParserState::kPort)) {
    return type_error("invalid port");
  }
  return dummy_url.port();
}

// WHATWG URL Pattern Standard section canonicalize-a-pathname
Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  bool leading_slash = value.front() == '/';
  // The parser would put a slash before text that lacks one. The added "/-" supplies it, and the
  // "-" keeps a leading ".." from being read as a parent segment. "foo" is parsed as "/-foo", and
  // the first two characters are cut off again below.
  std::string modified_value = leading_slash ? "" : "/-";
  modified_value += value;
  Url dummy_url;
  if (!UrlAccess::parse_with_override(modified_value, dummy_url, ParserState::kPathStart)) {
    return type_error("invalid pathname");
  }
  std::string result = dummy_url.pathname();
  // substr throws when its start lies past the end, so the cut is limited to the length of the
  // result.
  if (!leading_slash) result = result.substr(std::min<std::size_t>(2, result.size()));
  return result;
}

// WHATWG URL Pattern Standard section canonicalize-an-opaque-pathname
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url;
  // The record must have an opaque path before parsing starts, so that the text is kept as one
  // string and not split into segments.
  UrlAccess::set_opaque_empty_path(dummy_url);
  if (!UrlAccess::parse_with_override(value, dummy_url, ParserState::kOpaquePath)) {
    return type_error("invalid pathname");
  }
  return dummy_url.pathname();
}

// WHATWG URL Pattern Standard section canonicalize-a-search
Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url;
  // The query has to be present and empty for the override state to add to. Without one, "no
  // query" and "empty query" could not be told apart.
  UrlAccess::set_query(dummy_url, std::string());
  if (!UrlAccess::parse_with_override(value, dummy_url, ParserState::kQuery)) {
    return type_error("invalid search");
  }
  return dummy_url.query().value_or(std::string());
}

// WHATWG URL Pattern Standard section canonicalize-a-hash
Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url;
  // As with the query, the fragment must exist before the override state adds to it.
  UrlAccess::set_fragment(dummy_url, std::string());
  if (!UrlAccess::parse_with_override(value, dummy_url, ParserState::kFragment)) {
    return type_error("invalid hash");
  }
  return dummy_url.fragment().value_or(std::string());
}

}  // namespace

// ---------------------------------------------------------------------------
// Compiled components

// A component whose parts are only fixed text and full wildcards ("*") is a
// glob: literal runs and any-runs. test() answers such a component without
// the regular-expression engine; exec() always uses the expression, whose
// group boundaries follow the engine's backtracking order. Optional parts
// make alternatives (at most a few).
struct GlobToken {
  // When true, the token stands for any text, even none, and literal is unused.
  bool any_run = false;
  std::string literal;
};
using Glob = std::vector<GlobToken>;

// Skips empty text and joins neighbouring literals, so a glob has no empty literal and no two
// literals in a row: "a" then "b" is stored as "ab".
void append_literal(Glob& glob, std::string_view text) {
  if (text.empty()) return;
  if (!glob.empty() && !glob.back().any_run) {
    glob.back().literal += text;
  } else {
    glob.push_back(GlobToken{false, std::string(text)});
  }
}

void append_glob(Glob& glob, const Glob& tail) {
  for (const auto& token : tail) {
    if (token.any_run) {
      // Two any-runs in a row match the same as one. Dropping the second keeps literals and
      // any-runs alternating, the shape glob_matches expects.
      if (glob.empty() || !glob.back().any_run) glob.push_back(token);
    } else {
      append_literal(glob, token.literal);
    }
  }
}

// Line feed, carriage return, and the lead byte of U+2028 and U+2029.
bool may_hold_line_terminator(std::string_view input) {
  // 0xE2 also leads many other characters, the euro sign among them. Such input merely takes the
  // slower path through the expression.
  for (char c : input) {
    if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) == 0xE2) return true;
  }
  return false;
}

bool glob_matches(const Glob& glob, std::string_view input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  std::size_t first = 0;
  std::size_t last = glob.size();
  if (glob.empty()) return input.empty();
  // A lone literal has to be compared whole. In the steps below it would be both first and last
  // token and be checked as prefix and suffix at once.
  if (glob.size() == 1 && !glob[0].any_run) return input == glob[0].literal;
  if (!glob.front().any_run) {
    if (!input.starts_with(glob.front().literal)) return false;
    begin = glob.front().literal.size();
    first = 1;
  }
  if (!glob.back().any_run) {
    const std::string& tail = glob.back().literal;
    // The length test keeps head and tail from sharing characters. For "ab*ba" against "aba",
    // begin is 2 and end is 3, so one character is left for a two-character tail and the match
    // fails.
    if (end - begin < tail.size() || !input.ends_with(tail)) return false;
    end -= tail.size();
    last -= 1;
  }
  // What remains runs any, literal, any, ..., any: the leftmost occurrence of
  // each literal leaves the most room for the rest.
  std::string_view middle = input.substr(0, end);
  for (std::size_t i = first; i < last; ++i) {
    if (glob[i].any_run) continue;
    // The search covers only the text before the tail and starts after the last hit, so literals
    // are found in order and without overlap. Taking the leftmost hit means no backtracking is
    // needed.
    std::size_t found = middle.find(glob[i].literal, begin);
    if (found == std::string_view::npos) return false;
    begin = found + glob[i].literal.size();
  }
  return begin <= end;
}

// ICU counts its time limit in units of a few thousand engine steps (about a
// millisecond each); an ordinary URL component needs far below one unit.
constexpr int32_t kMatchTimeLimit = 100;

// One compiled URL component. test() answers yes or no and may use the glob reading; exec() also
// delivers the groups and uses the shortcuts or the ICU expression. Copies share the same constant
// expression through the shared pointer.
struct Component {
  // Written anew from the parts, so it is the normalised pattern and can differ from the text that
  // was compiled.
  std::string pattern_string;
  std::shared_ptr<const icu::RegexPattern> regexp;
  // In the order of the capturing groups; entry 0 belongs to capture 1.
  std::vector<std::string> group_name_list;
  // Per group: an optional group with neither prefix nor suffix, "(...)?".
  // ECMAScript refuses an empty iteration of a quantified group, so such a
  // group that captured "" is undefined there; ICU keeps "".
  std::vector<bool> empty_is_undefined;
  // Set only by expressions that are not a spelled-out wildcard; "(.*)" does not count.
  bool has_regexp_groups = false;
  // Shortcuts that give the same answer as the expression: "*" alone matches
  // everything; a pattern of fixed text alone matches exactly that text.
  enum class Shortcut { kNone, kAny, kExact } shortcut = Shortcut::kNone;
  // The canonical literal for kExact; an empty pattern leaves it empty and so matches only empty
  // input.
  std::string exact_text;

  // RegExpBuiltinExec reduced to what matching needs: std::nullopt for no
  // match, otherwise the captured groups (std::nullopt for a group that took
  // no part).
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const {
    if (shortcut == Shortcut::kAny) {
      // A lone full wildcard has exactly one group, and that group takes the whole input.
      return std::vector<std::optional<std::string>>{std::string(input)};
    }
    if (shortcut == Shortcut::kExact) {
      if (input != exact_text) return std::nullopt;
      return std::vector<std::optional<std::string>>{};
    }
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so the string must live as long as the
    // matcher. Being declared first, it is destroyed last.
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), static_cast<int32_t>(input.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(regexp->matcher(text, status));
    if (U_FAILURE(status)) return std::nullopt;
    // A backtracking engine can take exponential time on some expressions
    // (nested quantifiers such as "((?:.*)*)"). A match that runs past the
    // limit ends with U_REGEX_TIME_OUT and counts as no match, as a failed
    // test does for the access check.
    matcher->setTimeLimit(kMatchTimeLimit, status);
    // matches() succeeds only when the expression covers the whole input. An engine error,
    // including the timeout, is reported through status and ends as no match.
    if (!matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::optional<std::string>> groups;
    int32_t count = matcher->groupCount();
    // Capture 0 is the whole match, so the groups start at 1 and are stored from index 0.
    for (int32_t i = 1; i <= count; ++i) {
      // A negative start means the group took no part, which is different from having captured an
      // empty string.
      if (matcher->start(i, status) < 0) {
        groups.emplace_back(std::nullopt);
        continue;
      }
      std::string value;
      matcher->group(i, status).toUTF8String(value);
      auto index = static_cast<std::size_t>(i - 1);
      // For the pattern "(a*)?" on empty input ICU reports an empty capture, and this turns it
      // into std::nullopt.
      if (value.empty() && index < empty_is_undefined.size() && empty_is_undefined[index]) {
        groups.emplace_back(std::nullopt);
        continue;
      }
      groups.emplace_back(std::move(value));
    }
    return groups;
  }
  // Several entries arise from optional parts; the input matches if any one of them does.
  std::vector<Glob> glob_alternatives;  // empty: no glob reading

  bool test(std::string_view input) const {
    // "." in the expression stops at line terminators; text holding one (never
    // a parsed URL's component) goes to the expression.
    if (!glob_alternatives.empty() && !may_hold_line_terminator(input)) {
      for (const auto& glob : glob_alternatives) {
        if (glob_matches(glob, input)) return true;
      }
      return false;
    }
    // Reached for components without a glob reading and for input that may hold a line terminator.
    // The captured groups are built and dropped.
    return exec(input).has_value();
  }
};

// The immutable result of compilation, held by UrlPattern through a shared pointer to const.
// Members are paired by name with those of ComponentInputs when matching.
struct UrlPattern::Compiled {
  Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

// The glob reading of a part list, or nothing when a part needs the
// expression (segment wildcards, regexp groups, repeated fixed text) or
// there would be too many alternatives.
std::vector<Glob> glob_alternatives_for(const std::vector<Part>& part_list) {
  // Each optional part doubles the number of alternatives. Three of them reach 8; a fourth would
  // make 16, and the component falls back to the expression.
  constexpr std::size_t kMaxAlternatives = 8;
  // Starts with one empty glob, which each part then extends. An empty part list keeps it, and it
  // matches empty input only.
  std::vector<Glob> alternatives(1);
  for (const Part& part : part_list) {
    Glob body;
    bool optional = false;
    if (part.type == PartType::kFixedText) {
      // Repeated text such as "{ab}+" has no finite glob. An empty result is what test() takes as
      // the sign to use the expression.
      if (part.modifier == Modifier::kZeroOrMore || part.modifier == Modifier::kOneOrMore) return {};
      append_literal(body, to_utf8(part.value));
      optional = part.modifier == Modifier::kOptional;
    } else if (part.type == PartType::kFullWildcard) {
      // P(.*)S, P((?:.*)(?:SP(?:.*))*)S and their optional forms all read as
      // P, any run, S: an any-run already covers every repetition.
      append_literal(body, to_utf8(part.prefix));
      body.push_back(GlobToken{true, {}});
      append_literal(body, to_utf8(part.suffix));
      // kOneOrMore is left out on purpose: it needs at least one round, so the prefix and suffix
      // must be present.
      optional = part.modifier == Modifier::kOptional || part.modifier == Modifier::kZeroOrMore;
    } else {
      return {};
    }
    if (optional) {
      if (alternatives.size() * 2 > kMaxAlternatives) return {};
      // The list is doubled: the existing globs stay as the reading without the part, and the
      // copies get it appended. "a{b}?" gives "a" and "ab".
      std::vector<Glob> with = alternatives;
      for (auto& glob : with) append_glob(glob, body);
      alternatives.insert(alternatives.end(), with.begin(), with.end());
    } else {
      for (auto& glob : alternatives) append_glob(glob, body);
    }
  }
  return alternatives;
}

// WHATWG URL Pattern Standard section compile-a-component
Result<Component> compile_component(std::string_view input, const EncodingCallback& encoding_callback,
                                    const Options& options) {
  URL_TRY_ASSIGN(std::vector<Part> part_list,
                 PatternParser(options, encoding_callback).run(to_code_points(input)));
  // The generated expression uses ECMAScript syntax. It is translated before it reaches ICU, whose
  // syntax differs in places.
  auto [regexp_string, name_list] = generate_regexp_and_name_list(part_list, options);
  Component component;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  URL_TRY_ASSIGN(u32string icu_regexp, translate_ecmascript_regexp(regexp_string));
  icu::UnicodeString pattern = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(icu_regexp.data()), static_cast<int32_t>(icu_regexp.size()));
  uint32_t flags = options.ignore_case ? UREGEX_CASE_INSENSITIVE : 0;
  // compile() returns an object the caller owns. The shared pointer takes it before the status is
  // checked, so it is freed on the error path too.
  std::shared_ptr<const icu::RegexPattern> regexp(
      icu::RegexPattern::compile(pattern, flags, parse_error, status));
  if (U_FAILURE(status) || !regexp) return type_error("invalid regular expression in pattern");
  component.regexp = std::move(regexp);
  component.pattern_string = to_utf8(generate_pattern_string(part_list, options));
  for (const auto& name : name_list) component.group_name_list.push_back(to_utf8(name));
  for (const Part& part : part_list) {
    if (part.type == PartType::kRegexp) component.has_regexp_groups = true;
    // One entry for each capturing group and none for fixed text, so that the indices agree with
    // group_name_list.
    if (part.type != PartType::kFixedText) {
      component.empty_is_undefined.push_back(part.modifier == Modifier::kOptional && part.prefix.empty() &&
                                             part.suffix.empty());
    }
  }
  // Globs compare bytes exactly, so a component that ignores case must go through the expression.
  if (!options.ignore_case) component.glob_alternatives = glob_alternatives_for(part_list);
  // A lone "*" accepts any text in either case mode, so this shortcut does not look at
  // ignore_case. The exact comparison below must, because it distinguishes case.
  if (part_list.size() == 1 && part_list[0].type == PartType::kFullWildcard && part_list[0].prefix.empty() &&
      part_list[0].suffix.empty() && part_list[0].modifier == Modifier::kNone) {
    component.shortcut = Component::Shortcut::kAny;
  } else if (!options.ignore_case &&
             (part_list.empty() || (part_list.size() == 1 && part_list[0].type == PartType::kFixedText &&
                                    part_list[0].modifier == Modifier::kNone))) {
    component.shortcut = Component::Shortcut::kExact;
    if (!part_list.empty()) component.exact_text = to_utf8(part_list[0].value);
  }
  return component;
}

// WHATWG URL Pattern Standard section protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& component) {
  // The protocol is a pattern, so it is tried against each special scheme in turn. "http{s}?"
  // counts as special, and so does "*", since one hit is enough.
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (component.test(scheme)) return true;
  }
  return false;
}

// WHATWG URL Pattern Standard section constructor-string-parser
class ConstructorStringParser {
 public:
  // Keeps its own copy of the text, because make_component_string cuts the components out of it
  // after tokenizing.
  explicit ConstructorStringParser(u32string input) : input_(std::move(input)) {}

  // WHATWG URL Pattern Standard section parse-a-constructor-string
  Result<UrlPatternInit> run() {
    URL_TRY_ASSIGN(token_list_, tokenize(input_, TokenizePolicy::kLenient));
    while (token_index_ < token_list_.size()) {
      // change_state and the rewind methods place token_index_ themselves and set the increment to
      // 0, so that the common "+=" at the end of a round does not skip a token.
      token_increment_ = 1;
      if (token_list_[token_index_].type == TokenType::kEnd) {
        // The end came without a protocol suffix, so the string is relative. Reading starts over
        // at the first token, which decides whether it begins with a hash, a search or a pathname.
        if (state_ == State::kInit) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        // No "@" and no start of a path, search or hash was found, so all the text since the
        // authority began is the hostname and is read again as such.
        if (state_ == State::kAuthority) {
          rewind_and_set_state(State::kHostname);
          token_index_ += token_increment_;
          continue;
        }
        // Leaving the last state this way stores its component. Later components stay unset, which
        // create_from_init turns into "*".
        change_state(State::kDone, 0);
        break;
      }
      // Tokens inside braces are skipped, so a "/" or ":" within a group does not split the string
      // there.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        // The closing brace goes on to the switch below, where it matches none of the separators
        // and the token is simply passed.
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::kInit:
          // The first scan only finds out that there is a protocol. Going back lets the kProtocol
          // state read the same tokens again, with the component start unchanged.
          if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
          break;
        case State::kProtocol:
          if (is_protocol_suffix()) {
            // Must come before change_state: it cuts the protocol text from component_start_ to
            // the current token, and change_state moves that start.
            URL_TRY(compute_protocol_matches_special_scheme_flag());
            State next_state = State::kPathname;
            std::size_t skip = 1;
            // With "://" three tokens are skipped and an authority follows. A special scheme
            // without slashes also leads to an authority but skips only the colon; anything else,
            // such as "data:", goes to the pathname.
            if (next_is_authority_slashes()) {
              next_state = State::kAuthority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next_state = State::kAuthority;
            }
            change_state(next_state, skip);
          }
          break;
        case State::kAuthority:
          // An "@" shows that user information comes first, so the authority is read again from
          // its start as a username. If a path, search or hash starts before any "@", it is read
          // again as a hostname.
          if (is_identity_terminator()) {
            rewind_and_set_state(State::kUsername);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::kHostname);
          }
          break;
        case State::kUsername:
          if (is_password_prefix()) {
            change_state(State::kPassword, 1);
          } else if (is_identity_terminator()) {
            change_state(State::kHostname, 1);
          }
          break;
        case State::kPassword:
          if (is_identity_terminator()) change_state(State::kHostname, 1);
          break;
        case State::kHostname:
          // The bracket depth keeps the colons of an IPv6 address from starting a port: in
          // "[::1]:80" only the last colon does.
          if (is_ipv6_open()) {
            ++hostname_ipv6_bracket_depth_;
          } else if (is_ipv6_close()) {
            --hostname_ipv6_bracket_depth_;
          } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
            change_state(State::kPort, 1);
          } else if (is_pathname_start()) {
            // Nothing is skipped because the slash is part of the pathname. "?" and "#" are
            // separators and are skipped with 1.
            change_state(State::kPathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kPort:
          if (is_pathname_start()) {
            change_state(State::kPathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kPathname:
          if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kSearch:
          if (is_hash_prefix()) change_state(State::kHash, 1);
          break;
        case State::kHash:
        case State::kDone:
          break;
      }
      token_index_ += token_increment_;
    }
    // A hostname without a port means the default port, and parsed URLs show that as an empty
    // string. Left unset, the port would become "*" and match every port.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  enum class State {
    kInit,
    kProtocol,
    kAuthority,
    kUsername,
    kPassword,
    kHostname,
    kPort,
    kPathname,
    kSearch,
    kHash,
    kDone
  };

  // Returns null for kInit, kAuthority and kDone, which collect no text of their own. change_state
  // excludes the same three before it writes through the pointer.
  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::kProtocol:
        return &result_.protocol;
      case State::kUsername:
        return &result_.username;
      case State::kPassword:
        return &result_.password;
      case State::kHostname:
        return &result_.hostname;
      case State::kPort:
        return &result_.port;
      case State::kPathname:
        return &result_.pathname;
      case State::kSearch:
        return &result_.search;
      case State::kHash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  // WHATWG URL Pattern Standard section change-state
  void change_state(State new_state, std::size_t skip) {
    // The text runs from component_start_ up to the current token, so it has to be taken before
    // either position changes.
    if (state_ != State::kInit && state_ != State::kAuthority && state_ != State::kDone) {
      *field(state_) = make_component_string();
    }
    if (state_ != State::kInit && new_state != State::kDone) {
      bool before_hostname = state_ == State::kProtocol || state_ == State::kAuthority ||
                             state_ == State::kUsername || state_ == State::kPassword;
      bool before_pathname = before_hostname || state_ == State::kHostname || state_ == State::kPort;
      // "data:foo" goes from protocol to pathname and so gets an empty hostname.
      if (before_hostname &&
          (new_state == State::kPort || new_state == State::kPathname || new_state == State::kSearch ||
           new_state == State::kHash) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if (before_pathname && (new_state == State::kSearch || new_state == State::kHash) &&
          !result_.pathname) {
        // A URL with a special scheme has at least "/" as its path, so an empty pathname could not
        // match one.
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_pathname || state_ == State::kPathname) && new_state == State::kHash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    // The start is set after the skip, so separators such as "?" or "://" are not part of the next
    // component.
    component_start_ = token_index_;
    token_increment_ = 0;
  }
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // Unlike change_state this stores no component and fills no gaps; the same tokens are merely
  // read again under another state.
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }
  const Token& get_safe_token(std::size_t index) const {
    // Looking past the end yields the closing kEnd token. Its empty value equals no separator, so
    // the look-ahead for "//" fails without a special case.
    if (index < token_list_.size()) return token_list_[index];
    return token_list_.back();
  }
  bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
    const Token& token = get_safe_token(index);
    // The type matters as well as the character: a ":" counts as kChar, kEscapedChar or
    // kInvalidChar, but the same text inside a kRegexp token does not.
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, '/') &&
           is_non_special_pattern_char(token_index_ + 2, '/');
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, '@'); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, '/'); }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, '?')) return true;
    // An unescaped "?" arrives as a modifier token. It starts the search only when nothing before
    // it could take a modifier: it does in "/a?b", but in "/:id?" it makes the group optional.
    if (token_list_[token_index_].value != U"?") return false;
    if (token_index_ == 0) return true;
    const Token& previous_token = get_safe_token(token_index_ - 1);
    return previous_token.type != TokenType::kName && previous_token.type != TokenType::kRegexp &&
           previous_token.type != TokenType::kClose && previous_token.type != TokenType::kAsterisk;
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, '#'); }
  bool is_group_open() const { return token_list_[token_index_].type == TokenType::kOpen; }
  bool is_group_close() const { return token_list_[token_index_].type == TokenType::kClose; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, '['); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, ']'); }
  // WHATWG URL Pattern Standard section make-a-component-string
  std::string make_component_string() const {
    // Cuts the source text by token index. Joining the token values would lose colons, parentheses
    // and backslashes, and the component still has to be compiled as a pattern.
    const Token& token = token_list_[token_index_];
    const Token& component_start_token = get_safe_token(component_start_);
    std::size_t component_start_input_index = component_start_token.index;
    std::size_t end_index = token.index;
    return to_utf8(
        u32string_view(input_).substr(component_start_input_index, end_index - component_start_input_index));
  }
  // WHATWG URL Pattern Standard section compute-protocol-matches-a-special-scheme-flag
  Status compute_protocol_matches_special_scheme_flag() {
    std::string protocol_string = make_component_string();
    // The protocol is compiled as a pattern because it can be one, as "http{s}?" is; comparing it
    // with scheme names would miss that.
    URL_TRY_ASSIGN(Component protocol_component,
                   compile_component(protocol_string, canonicalize_protocol, kDefaultOptions));
    if (protocol_component_matches_special_scheme(protocol_component))
      protocol_matches_special_scheme_ = true;
    return {};
  }

  u32string input_;
  std::vector<Token> token_list_;
  UrlPatternInit result_;
  // The index of a token, not of a code point.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  std::size_t hostname_ipv6_bracket_depth_ = 0;
  // Once set it stays set; it decides how the authority is found and whether a skipped pathname
  // becomes "/".
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
};

// kPattern leaves the values as pattern text, to be canonicalised later when they are compiled.
// kUrl treats them as parts of a real URL and canonicalises them at once.
enum class InitType { kPattern, kUrl };

// WHATWG URL Pattern Standard section process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::kPattern) return std::string(input);
  // The base is a literal URL, so its text is escaped before it joins a pattern: a "+" in its path
  // becomes "\+" and matches only itself.
  return to_utf8(escape_pattern_string(to_code_points(input)));
}

// WHATWG URL Pattern Standard section is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  // In a pattern the first slash can also be written "\/" or "{/". Both count as absolute, so the
  // base path is not put in front.
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

// WHATWG URL Pattern Standard section process-a-urlpatterninit
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& defaults) {
  // Fields that neither the record nor the base supplies keep the default, which is unset for
  // patterns and an empty string for URL input.
  UrlPatternInit result = defaults;
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = parse(*init.base_url);
    if (!parsed) return type_error("invalid base URL");
    base_url = std::move(parsed.value());
    // A component comes from the base only when the record gives neither it nor any of the more
    // general ones tested with it. A record with just a pathname takes protocol, hostname and port
    // from the base, but not the search or hash.
    if (!init.protocol) result.protocol = process_base_url_string(base_url->scheme(), type);
    // User information is inherited for URL input only. In a pattern it stays unset and so becomes
    // "*".
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port && !init.username) {
      result.username = process_base_url_string(base_url->username(), type);
    }
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port && !init.username &&
        !init.password) {
      result.password = process_base_url_string(base_url->password(), type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(base_url->hostname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port) {
      // The port is digits or empty, so there is nothing to escape.
      result.port = base_url->port();
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(base_url->pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_base_url_string(base_url->query().value_or(std::string()), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
      result.hash = process_base_url_string(base_url->fragment().value_or(std::string()), type);
    }
  }
  if (init.protocol) {
    // WHATWG URL Pattern Standard section process-protocol-for-init
    std::string_view stripped_value = *init.protocol;
    // Accepts "https:" as well as "https"; one trailing colon is dropped.
    if (stripped_value.ends_with(':')) stripped_value.remove_suffix(1);
    if (type == InitType::kPattern) {
      result.protocol = std::string(stripped_value);
    } else {
      URL_TRY_ASSIGN(result.protocol, canonicalize_protocol(stripped_value));
    }
  }
  if (init.username) {
    if (type == InitType::kPattern) {
      result.username = init.username;
    } else {
      URL_TRY_ASSIGN(result.username, canonicalize_username(*init.username));
    }
  }
  if (init.password) {
    if (type == InitType::kPattern) {
      result.password = init.password;
    } else {
      URL_TRY_ASSIGN(result.password, canonicalize_password(*init.password));
    }
  }
  if (init.hostname) {
    if (type == InitType::kPattern) {
      result.hostname = init.hostname;
    } else {
      URL_TRY_ASSIGN(result.hostname, canonicalize_hostname(*init.hostname));
    }
  }
  // Read after inheritance and the protocol step, because the default port and the kind of
  // pathname both depend on the final scheme.
  std::string result_protocol_string = result.protocol.value_or(std::string());
  if (init.port) {
    if (type == InitType::kPattern) {
      result.port = init.port;
    } else {
      URL_TRY_ASSIGN(result.port, canonicalize_port(*init.port, result_protocol_string));
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname is joined to the directory of the base path: with base path "/a/b" and
    // pathname "c" the last slash is at 2, so "/a/" is kept and the result is "/a/c". An opaque
    // base path has no directories and is left out.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      // Escaped before joining, since the result is pattern text. Slashes are not escaped, so the
      // search for the last one still works.
      std::string base_url_path = process_base_url_string(base_url->pathname(), type);
      auto slash_index = base_url_path.rfind('/');
      if (slash_index != std::string::npos) {
        pathname = base_url_path.substr(0, slash_index + 1) + pathname;
      }
    }
    if (type == InitType::kPattern) {
      result.pathname = std::move(pathname);
    } else if (result_protocol_string.empty() || is_special_scheme(result_protocol_string)) {
      // An empty protocol is treated like a special one, with a path made of segments. Other
      // schemes take the opaque form, which is not split.
      URL_TRY_ASSIGN(result.pathname, canonicalize_pathname(pathname));
    } else {
      URL_TRY_ASSIGN(result.pathname, canonicalize_opaque_pathname(pathname));
    }
  }
  if (init.search) {
    std::string_view stripped_value = *init.search;
    if (stripped_value.starts_with('?')) stripped_value.remove_prefix(1);
    if (type == InitType::kPattern) {
      result.search = std::string(stripped_value);
    } else {
      URL_TRY_ASSIGN(result.search, canonicalize_search(stripped_value));
    }
  }
  if (init.hash) {
    std::string_view stripped_value = *init.hash;
    if (stripped_value.starts_with('#')) stripped_value.remove_prefix(1);
    if (type == InitType::kPattern) {
      result.hash = std::string(stripped_value);
    } else {
      URL_TRY_ASSIGN(result.hash, canonicalize_hash(stripped_value));
    }
  }
  return result;
}

// WHATWG URL Pattern Standard section hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  // An address can start with "[", "{[" or "\[" in a pattern. This picks the canonicaliser,
  // because the ordinary hostname parser needs a complete address and would refuse a partial one.
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

// WHATWG URL Pattern Standard section url-pattern-create (from the processed init on)
Result<std::shared_ptr<const UrlPattern::Compiled>> create_from_init(const UrlPatternInit& init,
                                                                     UrlPatternOptions options) {
  URL_TRY_ASSIGN(UrlPatternInit processed_init, process_init(init, InitType::kPattern, UrlPatternInit{}));
  for (auto* component : {&processed_init.protocol, &processed_init.username, &processed_init.password,
                          &processed_init.hostname, &processed_init.port, &processed_init.pathname,
                          &processed_init.search, &processed_init.hash}) {
    // A component nobody specified matches anything. From here on all eight have a value, which
    // the dereferences below rely on.
    if (!*component) *component = "*";
  }
  // A parsed URL shows its default port as an empty string, so "https" with "443" is rewritten to
  // match that. A protocol with pattern syntax, such as "http{s}?", is not a scheme name and keeps
  // its port as written.
  if (is_special_scheme(*processed_init.protocol)) {
    auto port = default_port(*processed_init.protocol);
    if (port && *processed_init.port == std::to_string(*port)) processed_init.port = "";
  }
  auto compiled = std::make_shared<UrlPattern::Compiled>();
  URL_TRY_ASSIGN(compiled->protocol,
                 compile_component(*processed_init.protocol, canonicalize_protocol, kDefaultOptions));
  URL_TRY_ASSIGN(compiled->username,
                 compile_component(*processed_init.username, canonicalize_username, kDefaultOptions));
  URL_TRY_ASSIGN(compiled->password,
                 compile_component(*processed_init.password, canonicalize_password, kDefaultOptions));
  if (hostname_pattern_is_ipv6_address(*processed_init.hostname)) {
    URL_TRY_ASSIGN(compiled->hostname,
                   compile_component(*processed_init.hostname, canonicalize_ipv6_hostname, kHostnameOptions));
  } else {
    URL_TRY_ASSIGN(compiled->hostname,
                   compile_component(*processed_init.hostname, canonicalize_hostname, kHostnameOptions));
  }
  // No protocol is passed because it may be a pattern that covers several schemes; the one clear
  // case has been handled above.
  EncodingCallback port_callback = [](std::string_view value) {
    return canonicalize_port(value, std::nullopt);
  };
  URL_TRY_ASSIGN(compiled->port, compile_component(*processed_init.port, port_callback, kDefaultOptions));
  // ignore_case reaches the pathname, search and hash only. The other components are compiled with
  // the unchanged defaults.
  Options compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // Needs the compiled protocol, so the protocol must be compiled before the pathname. If it can
  // match a special scheme, ":id" stops at "/"; otherwise the path is opaque and has no delimiter.
  if (protocol_component_matches_special_scheme(compiled->protocol)) {
    Options path_compile_options = kPathnameOptions;
    path_compile_options.ignore_case = options.ignore_case;
    URL_TRY_ASSIGN(compiled->pathname,
                   compile_component(*processed_init.pathname, canonicalize_pathname, path_compile_options));
  } else {
    URL_TRY_ASSIGN(compiled->pathname, compile_component(*processed_init.pathname,
                                                         canonicalize_opaque_pathname, compile_options));
  }
  URL_TRY_ASSIGN(compiled->search,
                 compile_component(*processed_init.search, canonicalize_search, compile_options));
  URL_TRY_ASSIGN(compiled->hash, compile_component(*processed_init.hash, canonicalize_hash, compile_options));
  return std::shared_ptr<const UrlPattern::Compiled>(std::move(compiled));
}

// WHATWG URL Pattern Standard section create-a-component-match-result
UrlPatternComponentResult make_component_result(const Component& component, std::string input,
                                                std::vector<std::optional<std::string>> exec_result) {
  UrlPatternComponentResult result;
  result.input = std::move(input);
  // The two lists normally have the same length; stopping at the shorter one keeps both indices in
  // range.
  for (std::size_t index = 0; index < exec_result.size() && index < component.group_name_list.size();
       ++index) {
    result.groups.emplace_back(component.group_name_list[index], std::move(exec_result[index]));
  }
  return result;
}

// Filled by position in inputs_from_url and in exec, so the order of the members must stay as it
// is.
struct ComponentInputs {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// Takes the scheme, query and fragment without ":", "?" and "#", because the component patterns
// are stored without them. An absent query or fragment is matched as empty text.
ComponentInputs inputs_from_url(const Url& url) {
  return ComponentInputs{url.scheme(),
                         url.username(),
                         url.password(),
                         url.hostname(),
                         url.port(),
                         url.pathname(),
                         url.query().value_or(std::string()),
                         url.fragment().value_or(std::string())};
}

// All eight components must match, and the first that fails ends the work. The inputs are moved
// into the result only after the last exec(), since each exec() reads them.
std::optional<UrlPatternResult> match_inputs(const UrlPattern::Compiled& compiled, ComponentInputs inputs) {
  auto protocol = compiled.protocol.exec(inputs.protocol);
  if (!protocol) return std::nullopt;
  auto username = compiled.username.exec(inputs.username);
  if (!username) return std::nullopt;
  auto password = compiled.password.exec(inputs.password);
  if (!password) return std::nullopt;
  auto hostname = compiled.hostname.exec(inputs.hostname);
  if (!hostname) return std::nullopt;
  auto port = compiled.port.exec(inputs.port);
  if (!port) return std::nullopt;
  auto pathname = compiled.pathname.exec(inputs.pathname);
  if (!pathname) return std::nullopt;
  auto search = compiled.search.exec(inputs.search);
  if (!search) return std::nullopt;
  auto hash = compiled.hash.exec(inputs.hash);
  if (!hash) return std::nullopt;
  UrlPatternResult result;
  result.protocol =
      make_component_result(compiled.protocol, std::move(inputs.protocol), std::move(*protocol));
  result.username =
      make_component_result(compiled.username, std::move(inputs.username), std::move(*username));
  result.password =
      make_component_result(compiled.password, std::move(inputs.password), std::move(*password));
  result.hostname =
      make_component_result(compiled.hostname, std::move(inputs.hostname), std::move(*hostname));
  result.port = make_component_result(compiled.port, std::move(inputs.port), std::move(*port));
  result.pathname =
      make_component_result(compiled.pathname, std::move(inputs.pathname), std::move(*pathname));
  result.search = make_component_result(compiled.search, std::move(inputs.search), std::move(*search));
  result.hash = make_component_result(compiled.hash, std::move(inputs.hash), std::move(*hash));
  return result;
}

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(to_code_points(input)).run();
}

Result<UrlPattern> UrlPattern::compile(std::string_view input, std::optional<std::string_view> base_url,
                                       UrlPatternOptions options) {
  URL_TRY_ASSIGN(UrlPatternInit init, parse_constructor_string(input));
  // Checked on the parsed string: without a protocol the pattern is relative and has nothing to be
  // resolved against.
  if (!base_url && !init.protocol) return type_error("a relative pattern needs a base URL");
  // Stored in the record so that process_init does the inheriting, the same way as for a record
  // passed in directly.
  if (base_url) init.base_url = std::string(*base_url);
  URL_TRY_ASSIGN(auto compiled, create_from_init(init, options));
  return UrlPattern(std::move(compiled));
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  // A record without a protocol is accepted here, unlike a string: the missing protocol becomes
  // "*".
  URL_TRY_ASSIGN(auto compiled, create_from_init(init, options));
  return UrlPattern(std::move(compiled));
}

Result<UrlPattern> compile_access_pattern(std::string_view pattern_text) {
  URL_TRY_ASSIGN(UrlPatternInit init, parse_constructor_string(pattern_text));
  if (!init.protocol) return type_error("a relative pattern needs a base URL");
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
  URL_TRY_ASSIGN(auto compiled, create_from_init(init, UrlPatternOptions{}));
  return UrlPattern(std::move(compiled));
}

bool UrlPattern::test(const Url& url) const {
  // Answers without building groups. Username, password and hostname are read as views; the port
  // and pathname getters build strings, so they are called only once the earlier components have
  // matched.
  const Compiled& c = *compiled_;
  if (!c.protocol.test(url.scheme()) || !c.username.test(UrlAccess::username_view(url)) ||
      !c.password.test(UrlAccess::password_view(url)) || !c.hostname.test(UrlAccess::hostname_view(url))) {
    return false;
  }
  if (!c.port.test(url.port())) return false;
  if (!c.pathname.test(url.pathname())) return false;
  return c.search.test(url.query() ? std::string_view(*url.query()) : std::string_view()) &&
         c.hash.test(url.fragment() ? std::string_view(*url.fragment()) : std::string_view());
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  return match_inputs(*compiled_, inputs_from_url(url));
}

// WHATWG URL Pattern Standard section url-pattern-match
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInput& input) const {
  ComponentInputs inputs;
  if (!input.url) {
    // A wrong combination of arguments is an error, while input that cannot be parsed or
    // canonicalised below is just no match.
    if (input.base_url) return type_error("a base URL is not allowed with an init record");
    // The defaults are empty strings, not unset values, so each field dereferenced below holds a
    // value and a missing component is matched as empty text.
    auto apply_result = process_init(input.init, InitType::kUrl,
                                     UrlPatternInit{"", "", "", "", "", "", "", "", std::nullopt});
    if (!apply_result) return std::optional<UrlPatternResult>();
    inputs = ComponentInputs{*apply_result->protocol, *apply_result->username, *apply_result->password,
                             *apply_result->hostname, *apply_result->port,     *apply_result->pathname,
                             *apply_result->search,   *apply_result->hash};
  } else {
    std::optional<Url> base_url;
    if (input.base_url) {
      auto parsed_base = parse(*input.base_url);
      if (!parsed_base) return std::optional<UrlPatternResult>();
      base_url = std::move(parsed_base.value());
    }
    // A relative URL resolves against the base when there is one; without a base it fails to parse
    // and so gives no match.
    auto url = parse(*input.url, base_url ? &*base_url : nullptr);
    if (!url) return std::optional<UrlPatternResult>();
    inputs = inputs_from_url(*url);
  }
  return match_inputs(*compiled_, std::move(inputs));
}

Result<bool> UrlPattern::test(const UrlPatternInput& input) const {
  auto result = exec(input);
  // Errors are passed on, and the absence of a match becomes false.
  if (!result) return result.error();
  return result->has_value();
}

const std::string& UrlPattern::protocol() const { return compiled_->protocol.pattern_string; }
const std::string& UrlPattern::username() const { return compiled_->username.pattern_string; }
const std::string& UrlPattern::password() const { return compiled_->password.pattern_string; }
const std::string& UrlPattern::hostname() const { return compiled_->hostname.pattern_string; }
const std::string& UrlPattern::port() const { return compiled_->port.pattern_string; }
const std::string& UrlPattern::pathname() const { return compiled_->pathname.pattern_string; }
const std::string& UrlPattern::search() const { return compiled_->search.pattern_string; }
const std::string& UrlPattern::hash() const { return compiled_->hash.pattern_string; }

bool UrlPattern::has_regexp_groups() const {
  const Compiled& c = *compiled_;
  return c.protocol.has_regexp_groups || c.username.has_regexp_groups || c.password.has_regexp_groups ||
         c.hostname.has_regexp_groups || c.port.has_regexp_groups || c.pathname.has_regexp_groups ||
         c.search.has_regexp_groups || c.hash.has_regexp_groups;
}

}  // namespace mervo::url
