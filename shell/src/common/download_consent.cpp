#include "common/download_consent.h"

namespace mervo::downloads {

Consent decide(const DownloadStart& start) {
  if (start.user_gesture) return Consent::allow;
  // A frame of another origin, or one that hides where it is from, needs
  // the user's click in it.
  if (!start.initiator_origin || *start.initiator_origin != start.top_origin) return Consent::refuse;
  if (start.remembered_answer) return *start.remembered_answer ? Consent::allow : Consent::refuse;
  return start.origin_had_automatic_download ? Consent::ask : Consent::allow;
}

}  // namespace mervo::downloads
