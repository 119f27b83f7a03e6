/*
 * Decides whether a page's request for a capability is allowed, refused or put to the user, and
 * words the texts shown about it. AnswerMemory answers from what remember() stored per origin and
 * capability, so an ask repeats until an answer is stored. AskerLedger separately queues announced
 * origins, which take() hands out oldest first within a family. Neither class calls the other or
 * takes a lock; the text functions keep no state.
 */
#include "common/site_permissions.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mervo::site_permissions {
namespace {

// decide() and remember() see only what is listed here: a capability left out would never be
// stored, and a request for it alone would come out as allowed.
constexpr std::array kEveryCapability{Capability::camera, Capability::microphone, Capability::screen,
                                      Capability::location, Capability::clipboard};

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace

Decision AnswerMemory::decide(const Request& request) const {
  // The empty set has to be refused here, since the loop below would find nothing unanswered and
  // allow it.
  if (!request.top_is_app || !request.asker_origin || *request.asker_origin != request.top_origin ||
      request.wanted.empty()) {
    return Decision::deny;
  }
  bool all_allowed = true;
  for (Capability capability : kEveryCapability) {
    if (!request.wanted.contains(capability)) continue;
    auto answer = answers_.find({request.top_origin, capability});
    if (answer == answers_.end()) {
      // No early return with ask, because a later capability may still be refused: camera
      // unanswered and microphone refused gives deny, not ask.
      all_allowed = false;
    } else if (!answer->second) {
      return Decision::deny;
    }
  }
  return all_allowed ? Decision::allow : Decision::ask;
}

void AnswerMemory::remember(const std::string& origin, Capabilities answered, bool allowed) {
  for (Capability capability : kEveryCapability) {
    // A newer answer overwrites the older one; capabilities outside the set keep theirs.
    if (answered.contains(capability)) answers_[{origin, capability}] = allowed;
  }
}

bool AnswerMemory::allowed_any(const std::string& origin, Capabilities capabilities) const {
  return std::any_of(kEveryCapability.begin(), kEveryCapability.end(), [&](Capability capability) {
    if (!capabilities.contains(capability)) return false;
    auto answer = answers_.find({origin, capability});
    return answer != answers_.end() && answer->second;
  });
}

void AskerLedger::announced(Family family, std::string origin) {
  // The oldest entry goes whatever its family, so a flood in one family can push out another's.
  if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
  waiting_.emplace_back(family, std::move(origin));
}

// Does nothing when no equal pair is waiting, as after take() has removed the only one.
void AskerLedger::settled(Family family, const std::string& origin) {
  auto unused = std::find(waiting_.begin(), waiting_.end(), std::pair{family, origin});
  if (unused != waiting_.end()) waiting_.erase(unused);
}

std::optional<std::string> AskerLedger::take(Family family) {
  auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                             [family](const auto& waiting) { return waiting.first == family; });
  if (oldest == waiting_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the element.
  std::string origin = std::move(oldest->second);
  waiting_.erase(oldest);
  return origin;
}

std::string prompt_text(const std::string& origin, Capabilities wanted) {
  std::vector<std::string> devices;
  if (wanted.contains(Capability::camera)) devices.emplace_back("camera");
  if (wanted.contains(Capability::microphone)) devices.emplace_back("microphone");
  std::vector<std::string> wishes;
  // Devices are joined first and count as one wish: camera, microphone and screen give "use your
  // camera and microphone and share your screen".
  if (!devices.empty()) wishes.push_back("use your " + joined(devices));
  if (wanted.contains(Capability::screen)) wishes.emplace_back("share your screen");
  if (wanted.contains(Capability::location)) wishes.emplace_back("know your location");
  if (wanted.contains(Capability::clipboard)) wishes.emplace_back("see what you copied to the clipboard");
  return origin + " wants to " + joined(wishes);
}

std::string capture_indicator_text(Capabilities capturing) {
  std::vector<std::string> devices;
  if (capturing.contains(Capability::camera)) devices.emplace_back("camera");
  if (capturing.contains(Capability::microphone)) devices.emplace_back("microphone");
  if (capturing.contains(Capability::screen)) devices.emplace_back("screen");
  if (devices.empty()) return {};
  std::string text = joined(devices) + " in use";
  // Needs a non-empty text starting with a lowercase ASCII letter, which the return above and the
  // device names ensure.
  text.front() = static_cast<char>(text.front() - 'a' + 'A');
  return text;
}

std::optional<Family> family_named(const std::string& name) {
  static const std::map<std::string, Family> known_families{{"media", Family::media},
                                                            {"screen", Family::screen},
                                                            {"location", Family::location},
                                                            {"clipboard", Family::clipboard},
                                                            {"devices", Family::devices}};
  // The match is exact, including case.
  auto found = known_families.find(name);
  if (found == known_families.end()) return std::nullopt;
  return found->second;
}

}  // namespace mervo::site_permissions
