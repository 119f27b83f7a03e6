// The WHATWG URL Standard's basic URL parser and serialisers
// (url.whatwg.org). The parser walks the input byte by byte:
// every decision it takes is on ASCII code points, and UTF-8 percent-encoding
// a non-ASCII code point gives the same text as percent-encoding its bytes.

#include "url/url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "url/host.h"
#include "url/url_internal.h"

namespace mervo::url {
namespace {

// Turns text into a Url record by running one state machine over its bytes, then rebuilds text and
// origin from that record. Input is first trimmed, stripped of tabs and newlines and made
// well-formed UTF-8. UrlParser then walks it, collecting raw text in a buffer and moving it into
// the record's fields at each delimiter, percent-encoded by a set that depends on the field. The
// same machine edits an existing record when a start state is given, in which case many branches
// stop early. The serialisers at the end join the stored fields without encoding again, so
// whatever writes a field must have encoded it.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// WHATWG URL Standard section percent-encoded-bytes (the sets)
bool in_encode_set(unsigned char c, PercentEncodeSet set) {
  // Every byte of a non-ASCII character is above 0x7E, so it is escaped under each set. The switch
  // below therefore decides on printable ASCII alone.
  if (c < 0x20 || c > 0x7E) return true;  // C0 control percent-encode set
  switch (set) {
    case PercentEncodeSet::kC0Control:
      return false;
    case PercentEncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case PercentEncodeSet::kSpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case PercentEncodeSet::kPath:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' ||
             c == '{' || c == '}';
    case PercentEncodeSet::kUserinfo:
      // The sets nest: userinfo builds on path, and component builds on userinfo, so a character
      // added to the path set is escaped in credentials and components too. The range '[' to '^'
      // covers [, \, ] and ^.
      return in_encode_set(c, PercentEncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
    case PercentEncodeSet::kComponent:
      // The range '$' to '&' takes in '%', which no other set here escapes. Component encoding
      // thus turns "%41" into "%2541", while paths, queries and credentials keep an escape that is
      // already present.
      return in_encode_set(c, PercentEncodeSet::kUserinfo) || (c >= '$' && c <= '&') || c == '+' || c == ',';
  }
  return true;
}

void percent_encode_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// Takes an int so that the state machine can pass its current character directly. It must be a
// real byte: kEof would be narrowed to 0xFF and written as "%FF", so callers rule it out first.
void encode_append(std::string& out, int c, PercentEncodeSet set) {
  auto byte = static_cast<unsigned char>(c);
  if (in_encode_set(byte, set)) {
    percent_encode_byte(out, byte);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

// Replaces ill-formed UTF-8 with U+FFFD, as decoding the input to code points would.
std::string to_well_formed_utf8(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    auto b = static_cast<unsigned char>(input[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t length = 0;
    // The lead byte narrows the range of the second byte only. E0 needs A0 or more and F0 needs 90
    // or more, which bars overlong forms; ED stops at 9F to bar surrogates; F4 stops at 8F to stay
    // within U+10FFFF.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    }
    // Stray continuation bytes, C0, C1 and F5 upwards can't start a character, so each one becomes
    // its own U+FFFD.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j < length && i + j < input.size(); ++j) {
      auto cont = static_cast<unsigned char>(input[i + j]);
      unsigned char lo = j == 1 ? lower : 0x80;
      unsigned char hi = j == 1 ? upper : 0xBF;
      if (cont < lo || cont > hi) break;
    }
    if (j == length) {
      out.append(input.substr(i, length));
      i += length;
    } else {
      // A broken sequence gives one U+FFFD for the valid part read so far, and the offending byte
      // is looked at afresh. For E2 82 41, j stops at 2, so the two bytes become one U+FFFD and
      // 'A' survives.
      out += "\xEF\xBF\xBD";
      i += j;
    }
  }
  return out;
}

// Pure ASCII input returns without allocating. Otherwise the text is well formed exactly when the
// repair leaves it unchanged.
bool is_well_formed_utf8(std::string_view input) {
  for (unsigned char c : input) {
    if (c >= 0x80) return to_well_formed_utf8(input) == input;
  }
  return true;
}

// WHATWG URL Standard section windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// WHATWG URL Standard section start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2) return false;
  if (!is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// WHATWG URL Standard section single-dot-path-segment
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
// WHATWG URL Standard section double-dot-path-segment
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The comparison is case-sensitive. The parser lowercases a scheme as it collects it, so a scheme
// from another source must already be lowercase.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// "file" is special yet has no default port, so an empty result does not mean that the scheme is
// not special.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set) {
  for (char c : input) encode_append(out, static_cast<unsigned char>(c), set);
}

std::string percent_encode_component(std::string_view text) {
  std::string encoded;
  percent_encode_append(encoded, text, PercentEncodeSet::kComponent);
  return encoded;
}

// The basic URL parser's state machine over one record.
class UrlParser {
 public:
  // Owns its input but only borrows `base` and `url`, which must outlive the parser. The record is
  // edited in place, and `special_` starts from the scheme it already has, which matters when a
  // start state skips the scheme.
  UrlParser(std::string input, const Url* base, Url& url, std::optional<ParserState> state_override)
      : input_(std::move(input)),
        base_(base),
        url_(url),
        state_override_(state_override),
        special_(is_special_scheme(url.scheme_)) {}

  // WHATWG URL Standard section concept-basic-url-parser
  Status run();

 private:
  // Bytes are widened as unsigned, so 0xFF reads as 255 and can't be mistaken for kEof. Positions
  // before the start or past the end both give kEof.
  int at(std::ptrdiff_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(index)])
               : kEof;
  }
  // The text after the current character, used for lookahead; from_pointer() includes the current
  // character. Both views point into `input_`.
  std::string_view remaining() const {
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    auto here = static_cast<std::size_t>(pointer_);
    return here <= input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  bool special() const { return special_; }
  // Scheme changes made during parsing go through here. Writing `url_.scheme_` directly would
  // leave `special_` stale, and backslashes, empty hosts and query escaping would then follow the
  // old scheme.
  void set_scheme(std::string_view scheme) {
    url_.scheme_ = scheme;
    special_ = is_special_scheme(url_.scheme_);
  }
  // The characters the authority, host and path states act on; the rest
  // only join the buffer.
  bool is_authority_delimiter(char c) const {
    return c == '@' || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  bool is_host_delimiter(char c) const {
    return c == ':' || c == '[' || c == ']' || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  // With an overridden start state, '?' and '#' do not end the path. They stay in the segment and
  // are escaped as "%3F" and "%23".
  bool is_path_delimiter(char c, bool overridden) const {
    return c == '/' || (special_ && c == '\\') || (!overridden && (c == '?' || c == '#'));
  }
  bool includes_credentials() const { return !url_.username_.empty() || !url_.password_.empty(); }
  // WHATWG URL Standard section shorten-a-urls-path
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  void set_host(Host host) {
    url_.host_kind_ = host.kind;
    url_.host_ = std::move(host.serialized);
  }

  std::string input_;
  const Url* base_;
  Url& url_;
  std::optional<ParserState> state_override_;
  bool special_;  // is_special_scheme(url_.scheme_), kept current by set_scheme()
  ParserState state_ = ParserState::kSchemeStart;
  // Text collected by the current state. It is emptied before the next state uses it, except when
  // kFileHost finds a drive letter and leaves it for kPath.
  std::string buffer_;
  bool at_sign_seen_ = false;
  // Keeps a ':' within "[...]" from ending the host: in "[::1]:80" only the colon after ']' leads
  // to the port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Signed because stepping back from the first character puts it at -1 until the loop adds one
  // again.
  std::ptrdiff_t pointer_ = 0;
};

Status UrlParser::run() {
  state_ = state_override_.value_or(ParserState::kSchemeStart);
  const bool overridden = state_override_.has_value();

  // Each pass ends by moving forward, so a state that wants the next state to see the same
  // character first does `--pointer_`. The end check is at the bottom so that the current state
  // gets one pass with kEof, where pending text is stored. A state that steps back at the end
  // earns the next state a pass too.
  for (pointer_ = 0;; ++pointer_) {
    const int c = at(pointer_);
    switch (state_) {
      case ParserState::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
          state_ = ParserState::kScheme;
        } else if (!overridden) {
          state_ = ParserState::kNoScheme;
          --pointer_;
        } else {
          return Error{"invalid scheme"};
        }
        break;

      case ParserState::kScheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          if (overridden) {
            // Changing the scheme of an existing record must not cross between special and
            // non-special, nor give "file" to a record with credentials or a port, nor take it
            // from one with an empty host. These cases return success and leave the record as it
            // was.
            if (special() && !is_special_scheme(buffer_)) return {};
            if (!special() && is_special_scheme(buffer_)) return {};
            if ((includes_credentials() || url_.port_) && buffer_ == "file") return {};
            if (url_.scheme_ == "file" && url_.host_kind_ == HostKind::kEmpty) return {};
          }
          set_scheme(buffer_);
          if (overridden) {
            // A port kept from the old scheme may be the default of the new one. An http record
            // with port 443 that becomes https drops the port.
            if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
            return {};
          }
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = ParserState::kFile;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state_ = ParserState::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = ParserState::kSpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state_ = ParserState::kPathOrAuthority;
            ++pointer_;
          } else {
            // With no '/' after the colon, as in "mailto:x", the path is one string rather than
            // segments. The single element is created here because kOpaquePath writes to
            // `path_[0]` unconditionally.
            url_.opaque_path_ = true;
            url_.path_.assign(1, std::string());
            state_ = ParserState::kOpaquePath;
          }
        } else if (!overridden) {
          // What looked like a scheme was not one, as in "a/b". Setting the pointer to -1 restarts
          // at the first character, now read as a relative reference.
          buffer_.clear();
          state_ = ParserState::kNoScheme;
          pointer_ = -1;
        } else {
          return Error{"invalid scheme"};
        }
        break;

      case ParserState::kNoScheme:
        // An opaque path has no segments to resolve against, so such a base accepts only a
        // fragment. This check also guarantees a base for the relative states that follow.
        if (!base_ || (base_->opaque_path_ && c != '#')) {
          return Error{"missing scheme, non-relative URL"};
        } else if (base_->opaque_path_ && c == '#') {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state_ = ParserState::kFragment;
        } else if (base_->scheme_ != "file") {
          state_ = ParserState::kRelative;
          --pointer_;
        } else {
          state_ = ParserState::kFile;
          --pointer_;
        }
        break;

      case ParserState::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = ParserState::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = ParserState::kRelative;
          --pointer_;
        }
        break;

      case ParserState::kPathOrAuthority:
        if (c == '/') {
          state_ = ParserState::kAuthority;
        } else {
          state_ = ParserState::kPath;
          --pointer_;
        }
        break;

      case ParserState::kRelative:
        set_scheme(base_->scheme_);
        if (c == '/' || (special() && c == '\\')) {
          state_ = ParserState::kRelativeSlash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_kind_ = base_->host_kind_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.opaque_path_ = base_->opaque_path_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          // The whole base except its fragment has been copied, so empty input yields the base
          // without its fragment. "?" and "#" then replace only their own part.
          if (c == '?') {
            url_.query_ = std::string();
            state_ = ParserState::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state_ = ParserState::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = ParserState::kPath;
            --pointer_;
          }
        }
        break;

      case ParserState::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = ParserState::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = ParserState::kAuthority;
        } else {
          // A single slash keeps the base's authority but not its path, which is still empty here
          // and gets filled from the input.
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_kind_ = base_->host_kind_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state_ = ParserState::kPath;
          --pointer_;
        }
        break;

      case ParserState::kSpecialAuthoritySlashes:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = ParserState::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = ParserState::kSpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        break;

      case ParserState::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = ParserState::kAuthority;
          --pointer_;
        }
        break;

      case ParserState::kAuthority:
        if (c == '@') {
          // An earlier '@' turned out to belong to the credentials, so it is put back escaped. In
          // "a@b@h", the first pass stores "a", the second encodes "%40b", and the username
          // becomes "a%40b". The userinfo set leaves '%' alone, so this escape is not doubled.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char code_point : buffer_) {
            // Only the first ':' separates username from password. The flag outlives this loop, so
            // later colons, even after another '@', are escaped into the password.
            if (code_point == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            encode_append(password_token_seen_ ? url_.password_ : url_.username_,
                          static_cast<unsigned char>(code_point), PercentEncodeSet::kUserinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return Error{"host missing"};
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = ParserState::kHost;
        } else {
          // The run up to the next character this state acts on joins the buffer at once.
          std::size_t end = static_cast<std::size_t>(pointer_) + 1;
          while (end < input_.size() && !is_authority_delimiter(input_[end])) ++end;
          buffer_.append(input_, static_cast<std::size_t>(pointer_),
                         end - static_cast<std::size_t>(pointer_));
          // Left on the last byte taken, so that the loop's own step reaches the delimiter.
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case ParserState::kHost:
      case ParserState::kHostname:
        // File hosts have their own rules, such as no port and a dropped "localhost", so an
        // override into the host of a file record is redirected.
        if (overridden && url_.scheme_ == "file") {
          --pointer_;
          state_ = ParserState::kFileHost;
        } else if (c == ':' && !inside_brackets_) {
          // A port needs a host before it, even for schemes that otherwise allow an empty host.
          if (buffer_.empty()) return Error{"host missing"};
          if (state_override_ == ParserState::kHostname) return Error{"port not allowed here"};
          auto host = parse_host(buffer_, !special());
          if (!host) return host.error();
          set_host(std::move(host.value()));
          buffer_.clear();
          state_ = ParserState::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // Steps back before anything else so that kPathStart sees the delimiter, which decides
          // between path, query and fragment.
          --pointer_;
          if (special() && buffer_.empty()) return Error{"host missing"};
          // When an existing record is edited, its host can't be emptied while credentials or a
          // port depend on it.
          if (overridden && buffer_.empty() && (includes_credentials() || url_.port_)) {
            return Error{"host missing"};
          }
          auto host = parse_host(buffer_, !special());
          if (!host) return host.error();
          set_host(std::move(host.value()));
          buffer_.clear();
          state_ = ParserState::kPathStart;
          if (overridden) return {};
        } else {
          // The flag follows each bracket as it is met, which is why brackets also stop the bulk
          // scan below.
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          std::size_t end = static_cast<std::size_t>(pointer_) + 1;
          while (end < input_.size() && !is_host_delimiter(input_[end])) ++end;
          buffer_.append(input_, static_cast<std::size_t>(pointer_),
                         end - static_cast<std::size_t>(pointer_));
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case ParserState::kPort:
        if (is_ascii_digit(c)) {
          // With an override, a non-digit also ends the port, so "80x" sets 80 while "x" alone is
          // an error.
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || overridden) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char digit : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Tested after each digit, so the value never exceeds 655359 and can't overflow,
              // however long the digits run. Leading zeros are harmless: "00080" gives 80.
              if (port > 65535) return Error{"port out of range"};
            }
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
            if (overridden) return {};
          }
          if (overridden) return Error{"invalid port"};
          state_ = ParserState::kPathStart;
          --pointer_;
        } else {
          return Error{"invalid port"};
        }
        break;

      case ParserState::kFile:
        set_scheme("file");
        url_.host_kind_ = HostKind::kEmpty;
        url_.host_.clear();
        if (c == '/' || c == '\\') {
          state_ = ParserState::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_kind_ = base_->host_kind_;
          url_.host_ = base_->host_;
          url_.opaque_path_ = base_->opaque_path_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state_ = ParserState::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state_ = ParserState::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A drive letter at this point replaces the base's path entirely; any other text
            // replaces its last segment.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = ParserState::kPath;
            --pointer_;
          }
        } else {
          state_ = ParserState::kPath;
          --pointer_;
        }
        break;

      case ParserState::kFileSlash:
        if (c == '/' || c == '\\') {
          state_ = ParserState::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_kind_ = base_->host_kind_;
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state_ = ParserState::kPath;
          --pointer_;
        }
        break;

      case ParserState::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (!overridden && is_windows_drive_letter(buffer_)) {
            state_ = ParserState::kPath;
          } else if (buffer_.empty()) {
            url_.host_kind_ = HostKind::kEmpty;
            url_.host_.clear();
            if (overridden) return {};
            state_ = ParserState::kPathStart;
          } else {
            auto host = parse_host(buffer_, !special());
            if (!host) return host.error();
            if (host->serialized == "localhost") host = Host{HostKind::kEmpty, std::string()};
            set_host(std::move(host.value()));
            if (overridden) return {};
            buffer_.clear();
            state_ = ParserState::kPathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case ParserState::kPathStart:
        if (special()) {
          state_ = ParserState::kPath;
          // A leading slash is consumed here because pathname() puts one before each segment;
          // passing it on would add an empty segment.
          if (c != '/' && c != '\\') --pointer_;
        } else if (!overridden && c == '?') {
          url_.query_ = std::string();
          state_ = ParserState::kQuery;
        } else if (!overridden && c == '#') {
          url_.fragment_ = std::string();
          state_ = ParserState::kFragment;
        } else if (c != kEof) {
          state_ = ParserState::kPath;
          if (c != '/') --pointer_;
        } else if (overridden && url_.host_kind_ == HostKind::kNone) {
          // Overriding an empty path with empty input leaves one empty segment when there is no
          // host, so pathname() gives "/" instead of "".
          url_.path_.emplace_back();
        }
        break;

      case ParserState::kPath:
        if (c == kEof || c == '/' || (special() && c == '\\') || (!overridden && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special() && c == '\\');
          // A dot segment at the end still leaves a trailing slash, made by an empty segment.
          // "/a/b/.." pops "b" and adds an empty one for "/a/", while "/a/b/../c" adds none and
          // gives "/a/c".
          if (is_double_dot(buffer_)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state_ = ParserState::kQuery;
          }
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = ParserState::kFragment;
          }
        } else {
          encode_append(buffer_, c, PercentEncodeSet::kPath);
          std::size_t end = static_cast<std::size_t>(pointer_) + 1;
          for (; end < input_.size() && !is_path_delimiter(input_[end], overridden); ++end) {
            encode_append(buffer_, static_cast<unsigned char>(input_[end]), PercentEncodeSet::kPath);
          }
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case ParserState::kOpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state_ = ParserState::kQuery;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = ParserState::kFragment;
        } else if (c == ' ') {
          std::string_view rest = remaining();
          // A space directly before the query or fragment is escaped, while other spaces in an
          // opaque path are kept as they are.
          if (rest.starts_with('?') || rest.starts_with('#')) {
            url_.path_[0] += "%20";
          } else {
            url_.path_[0].push_back(' ');
          }
        } else if (c != kEof) {
          encode_append(url_.path_[0], c, PercentEncodeSet::kC0Control);
        }
        break;

      case ParserState::kQuery:
        if ((!overridden && c == '#') || c == kEof) {
          if (!url_.query_) url_.query_ = std::string();
          // Encoding waits until the query ends and is appended to what the record holds, so an
          // override meant to replace a query needs the old value cleared beforehand. With an
          // override, '#' has stayed in the buffer and comes out as "%23".
          percent_encode_append(*url_.query_, buffer_,
                                special() ? PercentEncodeSet::kSpecialQuery : PercentEncodeSet::kQuery);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = ParserState::kFragment;
          }
        } else if (c != kEof) {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case ParserState::kFragment:
        if (c != kEof) {
          if (!url_.fragment_) url_.fragment_ = std::string();
          encode_append(*url_.fragment_, c, PercentEncodeSet::kFragment);
        }
        break;
    }
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  return {};
}

namespace {

// Input clean-up the basic URL parser does before the state machine.
std::string prepare_input(std::string_view input, bool trim) {
  if (trim) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) {
      input.remove_prefix(1);
    }
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) {
      input.remove_suffix(1);
    }
  }
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (!is_tab_or_newline(c)) cleaned.push_back(c);
  }
  if (!is_well_formed_utf8(cleaned)) cleaned = to_well_formed_utf8(cleaned);
  return cleaned;
}

}  // namespace

// Works on a fresh record, so a failure returns only the error and nothing half-filled.
Result<Url> parse(std::string_view input, const Url* base) {
  Url url;
  UrlParser parser(prepare_input(input, true), base, url, std::nullopt);
  Status status = parser.run();
  if (!status) return status.error();
  return url;
}

// Edits the record directly and does not undo it on error. Overriding the host with "h:99999"
// stores "h" before the port fails. No base is passed, so start states that read one do not fit
// here.
Status UrlAccess::parse_with_override(std::string_view input, Url& url, ParserState state_override) {
  UrlParser parser(prepare_input(input, false), nullptr, url, state_override);
  return parser.run();
}

// Bypasses the parser, so nothing is stripped: a tab becomes "%09", and ':' or '@' is escaped and
// can't split the authority when serialised.
void UrlAccess::set_username(Url& url, std::string_view username) {
  url.username_.clear();
  percent_encode_append(url.username_, username, PercentEncodeSet::kUserinfo);
}

void UrlAccess::set_password(Url& url, std::string_view password) {
  url.password_.clear();
  percent_encode_append(url.password_, password, PercentEncodeSet::kUserinfo);
}

void UrlAccess::set_scheme(Url& url, std::string_view scheme) { url.scheme_ = std::string(scheme); }

void UrlAccess::set_opaque_empty_path(Url& url) {
  url.opaque_path_ = true;
  url.path_.assign(1, std::string());
}

// No value and an empty value differ: the first leaves '?' out of the serialised URL, the second
// keeps a bare '?'. The text is stored as given, so it must already be encoded.
void UrlAccess::set_query(Url& url, std::optional<std::string> query) { url.query_ = std::move(query); }

void UrlAccess::set_fragment(Url& url, std::optional<std::string> fragment) {
  url.fragment_ = std::move(fragment);
}

// WHATWG URL Standard section concept-url-serializer
std::string Url::serialize(bool exclude_fragment) const {
  std::string output = scheme_;
  output.push_back(':');
  if (host_kind_ != HostKind::kNone) {
    output += "//";
    if (!username_.empty() || !password_.empty()) {
      output += username_;
      if (!password_.empty()) {
        output.push_back(':');
        output += password_;
      }
      output.push_back('@');
    }
    output += host_;
    if (port_) {
      output.push_back(':');
      output += std::to_string(*port_);
    }
  }
  // Without a host, a path starting with an empty segment would print as "//p" and be read back as
  // an authority. The "/." prefix prevents this: segments "" and "p" under "web+demo" give
  // "web+demo:/.//p", which parses to the same path.
  if (host_kind_ == HostKind::kNone && !opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    output += "/.";
  }
  output += pathname();
  if (query_) {
    output.push_back('?');
    output += *query_;
  }
  if (!exclude_fragment && fragment_) {
    output.push_back('#');
    output += *fragment_;
  }
  return output;
}

std::string Url::href() const { return serialize(); }

// WHATWG URL Standard section concept-url-origin
std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto path_url = parse(pathname());
    if (path_url && (path_url->scheme_ == "http" || path_url->scheme_ == "https")) {
      return path_url->origin();
    }
    return "null";
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss") {
    // WHATWG HTML Standard section ascii-serialisation-of-an-origin
    std::string output = scheme_ + "://" + host_;
    if (port_) output += ":" + std::to_string(*port_);
    return output;
  }
  // File and non-special schemes have no tuple origin. The result is the text "null", so two such
  // URLs comparing equal here does not mean that they share an origin.
  return "null";
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }

std::string Url::host() const {
  if (host_kind_ == HostKind::kNone) return std::string();
  if (!port_) return host_;
  return host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_kind_ == HostKind::kNone ? std::string() : host_; }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// WHATWG URL Standard section url-path-serializer
std::string Url::pathname() const {
  // An opaque path is returned without an added slash; otherwise each segment brings its own, so
  // an empty list gives "" and one empty segment gives "/".
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string output;
  for (const auto& segment : path_) {
    output.push_back('/');
    output += segment;
  }
  return output;
}

std::string Url::search() const {
  // Absent and empty queries both give "" here, and hash() does the same for fragments. Only
  // serialize() shows the difference, by a bare '?' or '#'.
  if (!query_ || query_->empty()) return std::string();
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return "#" + *fragment_;
}

const std::string& Url::scheme() const { return scheme_; }
bool Url::is_special() const { return is_special_scheme(scheme_); }

}  // namespace mervo::url
