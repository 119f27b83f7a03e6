#pragma once
// Who may ask for the camera, the microphone, the screen, the location and
// the clipboard, what the user's answers hold for, and what the prompt and
// the capture indicator say. Only the hosted app's top page, and frames of
// its own origin, are ever asked about; every other asker is refused
// without a question. An answer holds for its origin and kind until the
// shell ends.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace mervo::site_permissions {

enum class Capability : std::uint8_t { camera, microphone, screen, location, clipboard };

// A set of capabilities, asked for together by one request.
class Capabilities {
 public:
  Capabilities() = default;
  Capabilities(std::initializer_list<Capability> members) {
    for (Capability member : members) add(member);
  }
  void add(Capability member) { bits_ |= bit(member); }
  bool contains(Capability member) const { return (bits_ & bit(member)) != 0; }
  bool empty() const { return bits_ == 0; }
  bool operator==(const Capabilities&) const = default;

 private:
  static std::uint8_t bit(Capability member) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(member));
  }
  std::uint8_t bits_ = 0;
};

// What a page's own script can ask for; each kind of request the engine
// passes on belongs to one.
enum class Family : std::uint8_t { media, screen, location, clipboard, devices };

enum class Decision : std::uint8_t { allow, deny, ask };

struct Request {
  // The origin of the document that asked, as that document vouched for
  // itself; unset when nothing did.
  std::optional<std::string> asker_origin;
  // The origin of the window's top page, and whether that page is one of
  // the hosted app's own.
  std::string top_origin;
  bool top_is_app = false;
  Capabilities wanted;
};

// The user's answers of this run, per origin and capability.
class AnswerMemory {
 public:
  // Refuses askers other than the app's top page's own origin; otherwise
  // allows what was allowed for every capability wanted, refuses what was
  // refused for any, and asks about the rest.
  Decision decide(const Request& request) const;
  void remember(const std::string& origin, Capabilities answered, bool allowed);
  // Whether origin was allowed any of these (device names follow a granted
  // camera or microphone).
  bool allowed_any(const std::string& origin, Capabilities capabilities) const;

 private:
  std::map<std::pair<std::string, Capability>, bool> answers_;
};

// The documents that announced a request, in order, waiting for the
// engine's request each stands for. A document vouches only for itself: it
// names its own origin, and a request nothing vouched for has no asker.
class AskerLedger {
 public:
  // At most this many announcements wait; older ones are dropped first.
  static constexpr std::size_t kMaxWaiting = 64;

  void announced(Family family, std::string origin);
  // The call is over: an announcement it left unused (the engine answered
  // without asking the shell) no longer stands for anything.
  void settled(Family family, const std::string& origin);
  // The oldest waiting asker of this family, taken.
  std::optional<std::string> take(Family family);
  void clear() { waiting_.clear(); }

 private:
  std::deque<std::pair<Family, std::string>> waiting_;
};

// "https://app.mervo.io wants to use your camera and microphone".
std::string prompt_text(const std::string& origin, Capabilities wanted);

// "Camera and microphone in use"; empty when nothing is captured.
std::string capture_indicator_text(Capabilities capturing);

// The family named in an announcement ("media", "screen", ...), if any.
std::optional<Family> family_named(const std::string& name);

}  // namespace mervo::site_permissions
