#ifndef VANTOREL_WEB_TRIGGERS_INBOX_H_
#define VANTOREL_WEB_TRIGGERS_INBOX_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/error.h"
#include "triggers/faces.h"
#include "triggers/records.h"
#include "web/live_panels.h"
#include "web/triggers_builder.h"
#include "web/triggers_guides.h"
#include "web/triggers_share.h"
#include "web/view.h"

// The Triggers page's inbox and sharing tabs: the offers other players
// shared in chat, waiting to be accepted or rejected (or turned into a
// standing rule: always accept from the sender, or block them), and the
// sharing settings. The offers, the settings and their rules live in the
// trigger engine; these views are built per request from the copies it
// hands out, and the settings are stored through the settings file's
// Update.
namespace vantorel::web {

// OfferView is one offer as a card shows it.
struct OfferView {
  triggers::Offer Offer;
  std::optional<triggers::Trigger> Updates;  // the sender's earlier version that accepting replaces
  std::optional<triggers::GuidePlan> Plan;   // what accepting a whole guide does
  std::string PlanErr;                       // why a guide offer has no plan
  std::vector<LintView> Lint;                // the checker's suggestions for an offered guide
};

// InboxView is the inbox tab.
struct InboxView {
  std::vector<OfferView> Offers;  // in the inbox's order
  std::string Message;            // above the list; empty on a plain load
  bool InCombat = false;          // a fight is open now
};

// SharingView is the sharing tab.
struct SharingView {
  triggers::ShareSettings Settings;
  ShareMenu Share;
  std::vector<std::string> PrivateChannels;
  bool Saved = false;
  std::string Error;
};

// SharingSource is what the two tabs read and change: the engine's
// sharing face (null: no engine), whether a fight is open, the Live page's
// card warnings for a guide's text, and the settings file.
struct SharingSource {
  triggers::Sharing* Sharing = nullptr;
  std::function<bool()> InCombat;
  std::function<std::vector<LintView>(std::string_view text)> CardLint;
  config::Settings Settings;
};

// plural is "1 word", else n, a blank and the word with "s".
std::string plural(int64_t n, std::string_view word);

// inboxView lists the engine's offers with what accepting each would do.
InboxView inboxView(const SharingSource& src, std::string_view message);

// acceptMessage tells what accepting the offer did.
std::string acceptMessage(const triggers::ShareOutcome& outcome, const core::Status& err,
                          const triggers::Offer& offer);

// sharingView is the engine's share settings (empty without one) with the
// share menu and the private channels.
SharingView sharingView(const SharingSource& src);

// splitNames splits a text at line ends, commas and semicolons, trims
// each name and keeps the first spelling of names equal in any case.
std::vector<std::string> splitNames(std::string_view text);


// The views of the templates "trigger_inbox" and "trigger_sharing".
View inboxData(const InboxView& v);
View sharingData(const SharingView& v);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_TRIGGERS_INBOX_H_
