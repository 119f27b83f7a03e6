// ECMAScript ("v" flag) pattern to ICU pattern rewriting; see the header.
// https://tc39.es/ecma262/#sec-patterns (the grammar with the UnicodeSetsMode
// parameter), https://unicode-org.github.io/icu/userguide/strings/regexp.html

#include "url/ecmascript_regexp.h"

#include <unicode/uchar.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mervo::url {
namespace {

using std::u32string;
using std::u32string_view;

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
std::optional<int> hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return std::nullopt;
}

// Writes a character as ICU's \x{...} with no leading zeros, so a literal can't be taken for ICU
// syntax, in or out of a set. The letter A (0x41) has zero digits down to shift 4 and becomes
// \x{41}; U+0000 still gets one digit because shift 0 is written in any case.
u32string icu_char(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  u32string out = U"\\x{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    int digit = static_cast<int>((c >> shift) & 0xF);
    if (digit != 0 || started || shift == 0) {
      out.push_back(static_cast<char32_t>(kHex[digit]));
      started = true;
    }
  }
  out.push_back('}');
  return out;
}

// ECMAScript's \s: WhiteSpace and LineTerminator.
const u32string kSpaceSet =
    U"\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
    U"\\x{FEFF}";
// The text of these sets has no brackets, so it can be placed in both [...] and [^...]. They are
// spelled out because ICU's own \w, \d and \b follow Unicode properties, while ECMAScript's cover
// ASCII here.
const u32string kWordSet = U"a-zA-Z0-9_";
const u32string kLineTerminators = U"\\x{A}\\x{D}\\x{2028}\\x{2029}";

// Each rejection in this translator gives this same error, with no position or detail.
Error syntax_error() { return Error{"invalid regular expression in pattern"}; }

// One escape after "\": a single character, or a set of them.
struct Escape {
  // An escape fills one of the four fields, and the readers test which. Presence in the optional
  // is what counts, not its value, since \0 yields the valid character U+0000.
  std::optional<char32_t> character;
  u32string set;        // ICU set text, "[...]" or "\p{...}"
  u32string assertion;  // \b and \B outside classes
  u32string backreference;
};

// A single-pass recursive reader: run() walks the pattern and appends ICU text to out_, handing
// escapes, quantifiers, names and classes to the read_ methods. Those start at index_ and, on
// success, leave it just past what they read. Nothing resets the state, so one object translates
// one pattern.
class Translator {
 public:
  explicit Translator(u32string_view source) : source_(source) {}

  Result<u32string> run() {
    // Must come before the main loop: a numbered backreference may stand ahead of its group, as in
    // \1(a), and read_escape checks it against the total.
    count_groups();
    // What the output just ended with, which decides whether a quantifier may follow. Only kAtom
    // allows one; the start of the pattern, of a group or of an alternative is kNothing.
    enum class Last { kNothing, kAtom, kAssertion, kQuantifier } last = Last::kNothing;
    enum class Group { kCapture, kNonCapture, kLookahead, kLookbehind };
    // The open groups, innermost last, so that a ")" knows which kind it closes.
    std::vector<Group> groups;
    while (index_ < source_.size()) {
      char32_t c = source_[index_];
      switch (c) {
        case '\\': {
          // read_escape expects index_ on the character after the backslash.
          ++index_;
          auto escape = read_escape(false);
          if (!escape) return escape.error();
          if (escape->character) {
            out_ += icu_char(*escape->character);
            last = Last::kAtom;
          } else if (!escape->set.empty()) {
            out_ += escape->set;
            last = Last::kAtom;
          } else if (!escape->backreference.empty()) {
            out_ += escape->backreference;
            last = Last::kAtom;
          } else {
            // \b and \B are the one case left. They match no text, so a quantifier after them is
            // refused.
            out_ += escape->assertion;
            last = Last::kAssertion;
          }
          break;
        }
        case '.':
          // Spelled as a set because ICU's dot leaves out more characters than ECMAScript's four
          // line terminators, for example U+0085.
          out_ += U"[^" + kLineTerminators + U"]";
          ++index_;
          last = Last::kAtom;
          break;
        case '^':
          out_ += U"^";
          ++index_;
          last = Last::kAssertion;
          break;
        case '$':
          // ICU's $ also matches before a line terminator that ends the input; \z matches at the
          // very end alone, as ECMAScript's $ does without the multiline flag.
          out_ += U"\\z";
          ++index_;
          last = Last::kAssertion;
          break;
        case '(': {
          // The order of these tests matters: (?<= and (?<! must be recognized before (?<, or the
          // "=" or "!" would be read as the start of a group name.
          u32string_view rest = source_.substr(index_);
          if (rest.starts_with(U"(?:")) {
            groups.push_back(Group::kNonCapture);
            out_ += U"(?:";
            index_ += 3;
          } else if (rest.starts_with(U"(?=") || rest.starts_with(U"(?!")) {
            groups.push_back(Group::kLookahead);
            out_ += rest.substr(0, 3);
            index_ += 3;
          } else if (rest.starts_with(U"(?<=") || rest.starts_with(U"(?<!")) {
            groups.push_back(Group::kLookbehind);
            out_ += rest.substr(0, 4);
            index_ += 4;
          } else if (rest.starts_with(U"(?<")) {
            index_ += 3;
            auto name = read_group_name();
            if (!name) return name.error();
            if (group_names_.contains(*name)) return syntax_error();
            // ICU group names take just ASCII letters and digits, while ECMAScript's may hold "$",
            // "_" and other Unicode letters. Names are therefore replaced by g1, g2 and so on, in
            // the order the named groups open; unnamed groups don't advance this number.
            u32string icu_name = U"g" + to_u32(std::to_string(group_names_.size() + 1));
            group_names_.emplace(*name, icu_name);
            groups.push_back(Group::kCapture);
            out_ += U"(?<" + icu_name + U">";
          } else if (rest.starts_with(U"(?")) {
            // Refuses the remaining (? forms here, because ICU has some that ECMAScript lacks,
            // such as the atomic group (?>...), and would accept them.
            return syntax_error();
          } else {
            groups.push_back(Group::kCapture);
            out_ += U"(";
            ++index_;
          }
          last = Last::kNothing;
          break;
        }
        case ')': {
          // A ")" with no open group.
          if (groups.empty()) return syntax_error();
          Group group = groups.back();
          groups.pop_back();
          out_ += U")";
          ++index_;
          // Only lookbehinds stay unquantifiable under the "u"/"v" flags;
          // a lookahead is quantifiable in neither, so both count as assertions.
          last = (group == Group::kLookahead || group == Group::kLookbehind) ? Last::kAssertion : Last::kAtom;
          break;
        }
        case '|':
          out_ += U"|";
          ++index_;
          last = Last::kNothing;
          break;
        case '*':
        case '+':
        case '?':
          // Rejects a quantifier with nothing to repeat, as in "(*" or "a|*", and one that follows
          // another. The latter matters for "a*+", which ICU would otherwise read as a possessive
          // quantifier.
          if (last != Last::kAtom) return syntax_error();
          out_.push_back(c);
          ++index_;
          // A "?" right after the quantifier makes it lazy and is consumed here, so that it isn't
          // judged as a second quantifier.
          if (index_ < source_.size() && source_[index_] == '?') {
            out_.push_back('?');
            ++index_;
          }
          last = Last::kQuantifier;
          break;
        case '{': {
          auto quantifier = read_braced_quantifier();
          // A "{" that starts no valid quantifier is an error, not a literal brace; a literal one
          // has to be written \{.
          if (!quantifier) return syntax_error();
          if (last != Last::kAtom) return syntax_error();
          out_ += *quantifier;
          if (index_ < source_.size() && source_[index_] == '?') {
            out_.push_back('?');
            ++index_;
          }
          last = Last::kQuantifier;
          break;
        }
        case '}':
        // Class brackets are consumed by read_class, so a "]" seen here has no opening one.
        case ']':
          return syntax_error();
        case '[': {
          auto set = read_class();
          if (!set) return set.error();
          out_ += *set;
          last = Last::kAtom;
          break;
        }
        default:
          out_ += icu_char(c);
          ++index_;
          last = Last::kAtom;
          break;
      }
    }
    // Some group was left unclosed.
    if (!groups.empty()) return syntax_error();
    // Named backreferences may point forward: resolve them at the end. The
    // positions ascend, and each insertion moves the ones after it along.
    std::size_t inserted = 0;
    // With references waiting at positions 5 and 12, inserting the six characters of \k<g1> at 5
    // makes the second go in at 18. A name that no group in the whole pattern defined is an error,
    // which can't be known until the main loop is done.
    for (const auto& [position, name] : pending_named_backreferences_) {
      auto found = group_names_.find(name);
      if (found == group_names_.end()) return syntax_error();
      const u32string reference = U"\\k<" + found->second + U">";
      out_.insert(position + inserted, reference);
      inserted += reference.size();
    }
    return out_;
  }

 private:
  static u32string to_u32(const std::string& ascii) { return u32string(ascii.begin(), ascii.end()); }

  // Counts capturing groups, for validating numbered backreferences.
  void count_groups() {
    // Follows nested classes by depth, since a "(" inside one is a plain character to this count.
    // In (a)[(](?<n>b)(?:c) the first and the named group count, giving 2; the one in the class
    // and the (?: group don't.
    bool in_class = false;
    int class_depth = 0;
    for (std::size_t i = 0; i < source_.size(); ++i) {
      char32_t c = source_[i];
      if (c == '\\') {
        // Skips the escaped character, so \( opens no group and \[ no class.
        ++i;
        continue;
      }
      if (c == '[') {
        in_class = true;
        ++class_depth;
        continue;
      }
      if (in_class) {
        if (c == ']' && --class_depth == 0) in_class = false;
        continue;
      }
      if (c != '(') continue;
      u32string_view rest = source_.substr(i);
      // A plain "(" captures, and so does (?< unless it begins a lookbehind.
      if (!rest.starts_with(U"(?") ||
          (rest.starts_with(U"(?<") && !rest.starts_with(U"(?<=") && !rest.starts_with(U"(?<!"))) {
        ++capture_count_;
      }
    }
  }

  // https://tc39.es/ecma262/#prod-RegExpIdentifierName, up to and including ">".
  Result<u32string> read_group_name() {
    // Expects index_ just after the "<". Serves both group definitions and \k references, so the
    // two accept the same names and compare equal character by character.
    u32string name;
    while (index_ < source_.size() && source_[index_] != '>') {
      char32_t c = source_[index_];
      bool first = name.empty();
      bool valid = c == '$' || c == '_' ||
                   (first ? u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START)
                          : (c == 0x200C || c == 0x200D ||
                             u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE)));
      if (!valid) return syntax_error();
      name.push_back(c);
      ++index_;
    }
    // Either the pattern ended before ">" or there was nothing between the brackets.
    if (index_ >= source_.size() || name.empty()) return syntax_error();
    ++index_;  // ">"
    return name;
  }

  // {n}, {n,} or {n,m}; std::nullopt when the brace starts none of them.
  std::optional<u32string> read_braced_quantifier() {
    // Works on its own position and moves index_ only on success. The caller has index_ on the
    // "{".
    std::size_t i = index_ + 1;
    auto read_number = [&]() -> std::optional<unsigned long long> {
      std::size_t start = i;
      unsigned long long value = 0;
      while (i < source_.size() && is_ascii_digit(source_[i])) {
        // The clamp keeps long digit runs from overflowing: a value of at most 2^40 times ten
        // still fits in 64 bits, and 2^40 remains above the ICU limit tested below.
        value = std::min<unsigned long long>(value * 10 + (source_[i] - '0'), 1ULL << 40);
        ++i;
      }
      if (i == start) return std::nullopt;
      return value;
    };
    auto low = read_number();
    if (!low) return std::nullopt;
    std::optional<unsigned long long> high = low;
    bool open_ended = false;
    if (i < source_.size() && source_[i] == ',') {
      ++i;
      high = read_number();
      // No digits after the comma means {n,}; high is then empty and must not be read, which the
      // tests of open_ended below ensure.
      if (!high) open_ended = true;
    }
    if (i >= source_.size() || source_[i] != '}') return std::nullopt;
    // Bounds in the wrong order, as in {5,2}, are refused.
    if (!open_ended && *high < *low) return std::nullopt;
    // ICU caps repeat counts; larger ones are kept as open-ended bounds.
    constexpr unsigned long long kIcuLimit = 0x7FFFFFFF;
    // A minimum this large can't be expressed, so the caller reports a syntax error. An oversized
    // maximum is relaxed instead: {2,5000000000} becomes {2,}.
    if (*low > kIcuLimit) return std::nullopt;
    u32string quantifier = U"{" + to_u32(std::to_string(*low));
    if (open_ended || *high > kIcuLimit) {
      quantifier += U",}";
    } else if (*high != *low || source_.substr(index_, i - index_).find(',') != u32string_view::npos) {
      quantifier += U"," + to_u32(std::to_string(*high)) + U"}";
    } else {
      quantifier += U"}";
    }
    index_ = i + 1;
    return quantifier;
  }

  // After a "\"; `in_class` selects the ClassSetCharacter rules.
  Result<Escape> read_escape(bool in_class) {
    if (index_ >= source_.size()) return syntax_error();
    // index_ moves past the letter at once, so the cases below look at what follows it.
    char32_t c = source_[index_++];
    Escape escape;
    switch (c) {
      case 'd':
        escape.set = U"[0-9]";
        return escape;
      case 'D':
        escape.set = U"[^0-9]";
        return escape;
      case 'w':
        escape.set = U"[" + kWordSet + U"]";
        return escape;
      case 'W':
        escape.set = U"[^" + kWordSet + U"]";
        return escape;
      case 's':
        escape.set = U"[" + kSpaceSet + U"]";
        return escape;
      case 'S':
        escape.set = U"[^" + kSpaceSet + U"]";
        return escape;
      case 'b':
        if (in_class) {
          // Inside a class \b is the backspace character, not a word boundary.
          escape.character = 0x08;
        } else {
          // A boundary is a word character behind and none ahead, or none behind and one ahead.
          // Lookarounds over the ASCII word set express this without ICU's own \b; \B below pairs
          // the same tests the other way, both or neither.
          escape.assertion = U"(?:(?<=[" + kWordSet + U"])(?![" + kWordSet + U"])|(?<![" + kWordSet +
                             U"])(?=[" + kWordSet + U"]))";
        }
        return escape;
      case 'B':
        if (in_class) return syntax_error();
        escape.assertion = U"(?:(?<=[" + kWordSet + U"])(?=[" + kWordSet + U"])|(?<![" + kWordSet +
                           U"])(?![" + kWordSet + U"]))";
        return escape;
      case 'f':
        escape.character = 0x0C;
        return escape;
      case 'n':
        escape.character = 0x0A;
        return escape;
      case 'r':
        escape.character = 0x0D;
        return escape;
      case 't':
        escape.character = 0x09;
        return escape;
      case 'v':
        escape.character = 0x0B;
        return escape;
      case '0':
        // \0 followed by a digit would look like an octal escape, which this syntax doesn't have.
        if (index_ < source_.size() && is_ascii_digit(source_[index_])) return syntax_error();
        escape.character = 0;
        return escape;
      case 'c':
        if (index_ >= source_.size() || !is_ascii_letter(source_[index_])) return syntax_error();
        // Gives the control character for either letter case: J is 74 and j is 106, and both leave
        // 10, the line feed.
        escape.character = source_[index_++] % 32;
        return escape;
      case 'x': {
        if (index_ + 2 > source_.size()) return syntax_error();
        auto high = hex_value(source_[index_]);
        auto low = hex_value(source_[index_ + 1]);
        if (!high || !low) return syntax_error();
        index_ += 2;
        // \x4A gives 4 * 16 + 10 = 74, the letter J. Exactly two digits are read, and fewer is an
        // error.
        escape.character = static_cast<char32_t>(*high * 16 + *low);
        return escape;
      }
      case 'u': {
        auto value = read_unicode_escape();
        if (!value) return syntax_error();
        escape.character = *value;
        return escape;
      }
      case 'p':
      case 'P': {
        if (index_ >= source_.size() || source_[index_] != '{') return syntax_error();
        std::size_t close = source_.find('}', index_);
        if (close == u32string_view::npos || close == index_ + 1) return syntax_error();
        // Letting through only letters, digits, "_" and "=" keeps other ICU set syntax out of the
        // copied text. Whether the property exists isn't checked here.
        for (std::size_t i = index_ + 1; i < close; ++i) {
          char32_t p = source_[i];
          if (!is_ascii_letter(p) && !is_ascii_digit(p) && p != '_' && p != '=') return syntax_error();
        }
        // Keeps the p or P as written, along with the braces, so negation is left to ICU.
        escape.set = u32string(U"\\") + c + u32string(source_.substr(index_, close - index_ + 1));
        index_ = close + 1;
        return escape;
      }
      case 'k': {
        if (in_class || index_ >= source_.size() || source_[index_] != '<') return syntax_error();
        ++index_;
        auto name = read_group_name();
        if (!name) return name.error();
        // The name is recorded, not looked up, because its group may come later. Since out_ only
        // grows during the main loop, the recorded positions ascend.
        pending_named_backreferences_.emplace_back(out_.size(), *name);
        // The reference text is inserted at this output position at the end;
        // a non-empty placeholder marks the escape as an atom.
        escape.backreference = U"(?:)";
        return escape;
      }
      default:
        break;
    }
    if (is_ascii_digit(c)) {
      // A class matches single characters, so a backreference has no meaning in it.
      if (in_class) return syntax_error();
      unsigned long long number = c - '0';
      while (index_ < source_.size() && is_ascii_digit(source_[index_])) {
        number = std::min<unsigned long long>(number * 10 + (source_[index_] - '0'), 1ULL << 40);
        ++index_;
      }
      // \3 in a pattern with two capturing groups is an error. The digit here is never 0 at the
      // start, as \0 was handled above.
      if (number > capture_count_) return syntax_error();
      // The group around the number makes it one unit for a quantifier that follows.
      escape.backreference = U"(?:\\" + to_u32(std::to_string(number)) + U")";
      return escape;
    }
    static constexpr std::u32string_view kSyntaxCharacters = U"^$\\.*+?()[]{}|/";
    // Outside a class these are the only characters that may be escaped to stand for themselves;
    // an unknown escape such as \a falls through to the error at the end.
    if (kSyntaxCharacters.find(c) != u32string_view::npos) {
      escape.character = c;
      return escape;
    }
    static constexpr std::u32string_view kClassSetReservedPunctuators = U"&-!#%,:;<=>@`~";
    // Classes accept more identity escapes, because these punctuators can have a meaning there
    // when doubled or, for "-", when placed between characters.
    if (in_class && kClassSetReservedPunctuators.find(c) != u32string_view::npos) {
      escape.character = c;
      return escape;
    }
    return syntax_error();
  }

  // After "\u": XXXX (with a following low surrogate escape joined) or {X...}.
  std::optional<char32_t> read_unicode_escape() {
    if (index_ < source_.size() && source_[index_] == '{') {
      std::size_t i = index_ + 1;
      char32_t value = 0;
      std::size_t digits = 0;
      while (i < source_.size() && hex_value(source_[i])) {
        value = value * 16 + static_cast<char32_t>(*hex_value(source_[i]));
        // Testing inside the loop bounds the value before the next multiplication, so it can't
        // overflow however many digits are given. Leading zeros are harmless.
        if (value > kMaxCodePoint) return std::nullopt;
        ++i;
        ++digits;
      }
      if (digits == 0 || i >= source_.size() || source_[i] != '}') return std::nullopt;
      index_ = i + 1;
      return value;
    }
    // Reads four hex digits without moving index_, which allows looking at a possible second
    // escape before deciding to consume it.
    auto read4 = [&](std::size_t at) -> std::optional<char32_t> {
      if (at + 4 > source_.size()) return std::nullopt;
      char32_t value = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        auto digit = hex_value(source_[at + k]);
        if (!digit) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(*digit);
      }
      return value;
    };
    auto unit = read4(index_);
    if (!unit) return std::nullopt;
    index_ += 4;
    if (*unit >= 0xD800 && *unit <= 0xDBFF && index_ + 6 <= source_.size() && source_[index_] == '\\' &&
        source_[index_ + 1] == 'u') {
      auto trail = read4(index_ + 2);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        index_ += 6;
        return 0x10000 + ((*unit - 0xD800) << 10) + (*trail - 0xDC00);
      }
    }
    // A surrogate without its partner is returned as it is, and an escape that follows stays
    // unread for the next call.
    return *unit;
  }

  // https://tc39.es/ecma262/#prod-ClassSetExpression, from "[" to "]".
  Result<u32string> read_class() {
    // Nested classes recurse; deeper nesting than any real expression needs
    // is refused rather than allowed to exhaust the stack.
    constexpr int kMaxClassNesting = 64;
    // Sixty-four classes may be open at once; the next one inside them is refused.
    if (class_depth_ >= kMaxClassNesting) return syntax_error();
    ++class_depth_;
    auto result = read_class_body();
    // The count is undone here because read_class_body returns from many places on errors.
    --class_depth_;
    return result;
  }

  // Collects each operand as ICU set text, then joins them inside one outer set. [a-c\d] becomes
  // [[\x{61}-\x{63}][0-9]], where standing side by side means union, and [\w--_] becomes
  // [[a-zA-Z0-9_]--[\x{5F}]].
  Result<u32string> read_class_body() {
    ++index_;  // "["
    bool negate = false;
    if (index_ < source_.size() && source_[index_] == '^') {
      negate = true;
      ++index_;
    }
    std::vector<u32string> operands;
    char32_t operation = 0;  // 0: union, '&': intersection, '-': subtraction
    bool after_operator = false;
    while (true) {
      if (index_ >= source_.size()) return syntax_error();
      char32_t c = source_[index_];
      if (c == ']') {
        // An operator with nothing to its right, as in [a--].
        if (after_operator) return syntax_error();
        ++index_;
        break;
      }
      u32string_view rest = source_.substr(index_);
      if (rest.starts_with(U"&&") || rest.starts_with(U"--")) {
        char32_t this_operation = c == '&' ? '&' : '-';
        if (operands.empty() || after_operator) return syntax_error();
        if (operation == 0) {
          // One class holds either a union or a chain of one operator. [ab--c] fails here because
          // two operands came before the operator, and [a--b&&c] fails below for mixing; nested
          // classes are the way to combine them.
          if (operands.size() != 1) return syntax_error();
          operation = this_operation;
        } else if (operation != this_operation) {
          return syntax_error();
        }
        index_ += 2;
        after_operator = true;
        continue;
      }
      // Once an operator was used, each further operand needs one before it, so [a--bc] is refused
      // at the c.
      if (operation != 0 && !after_operator) return syntax_error();
      after_operator = false;

      auto single = read_class_operand();
      if (!single) return single.error();
      // A "-" after a single character makes a range unless another "-" follows, which is
      // subtraction. The length test also guarantees that read_class_operand has a character to
      // read for the upper end; in [a-] that character is the "]", which it rejects.
      if (single->set.empty() && single->character && operation == 0 && index_ + 1 < source_.size() &&
          source_[index_] == '-' && source_[index_ + 1] != '-') {
        // A range.
        ++index_;
        auto upper = read_class_operand();
        if (!upper) return upper.error();
        // The upper end must be a single character too, so [a-\d] fails, and so does a descending
        // range such as [z-a]; equal ends are allowed.
        if (!upper->character || *upper->character < *single->character) return syntax_error();
        operands.push_back(U"[" + icu_char(*single->character) + U"-" + icu_char(*upper->character) + U"]");
        continue;
      }
      if (single->character) {
        operands.push_back(U"[" + icu_char(*single->character) + U"]");
      } else {
        operands.push_back(single->set);
      }
    }
    // [] matches nothing and [^] matches any code point. Both are written as full-range sets,
    // since without operands there would be no text to put between the brackets.
    const u32string empty_set = U"[^\\x{0}-\\x{10FFFF}]";
    if (operands.empty()) return negate ? u32string(U"[\\x{0}-\\x{10FFFF}]") : empty_set;
    u32string out = negate ? U"[^" : U"[";
    for (std::size_t i = 0; i < operands.size(); ++i) {
      if (i > 0 && operation == '&') out += U"&&";
      if (i > 0 && operation == '-') out += U"--";
      out += operands[i];
    }
    out += U"]";
    return out;
  }

  // A nested class, an escape, or one ClassSetCharacter.
  Result<Escape> read_class_operand() {
    // Callers make sure index_ is inside the pattern. The result holds either a character or a
    // set, never an assertion or a backreference.
    char32_t c = source_[index_];
    Escape operand;
    if (c == '[') {
      auto nested = read_class();
      if (!nested) return nested.error();
      operand.set = *nested;
      return operand;
    }
    if (c == '\\') {
      ++index_;
      if (index_ < source_.size() && source_[index_] == 'q') return syntax_error();  // \q{...} strings
      return read_escape(true);
    }
    static constexpr std::u32string_view kClassSetSyntaxCharacters = U"()[]{}/-|";
    // These must be escaped to stand for themselves in a class. "[" and "\" were handled above.
    if (kClassSetSyntaxCharacters.find(c) != u32string_view::npos) return syntax_error();
    static constexpr std::u32string_view kDoublePunctuators = U"&!#$%*+,.:;<=>?@^`~";
    // A doubled punctuator is reserved, so [!!] is an error while [!] is fine.
    if (index_ + 1 < source_.size() && source_[index_ + 1] == c &&
        kDoublePunctuators.find(c) != u32string_view::npos) {
      return syntax_error();
    }
    ++index_;
    operand.character = c;
    return operand;
  }

  // A view, not a copy: the pattern's text has to stay alive until run() returns.
  u32string_view source_;
  // The next character to read.
  std::size_t index_ = 0;
  u32string out_;
  unsigned long long capture_count_ = 0;
  int class_depth_ = 0;
  // From the name in the pattern to the g-number name given to ICU.
  std::map<u32string, u32string> group_names_;
  // The position in out_ and the pattern's name for each \k, in the order they were read.
  std::vector<std::pair<std::size_t, u32string>> pending_named_backreferences_;
};

}  // namespace

Result<std::u32string> translate_ecmascript_regexp(std::u32string_view source) {
  return Translator(source).run();
}

}  // namespace mervo::url
