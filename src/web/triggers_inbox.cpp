// The Triggers page's inbox and sharing tabs. The handlers hold no lock:
// the engine guards its inbox and settings and hands back copies, so an
// offer may be gone between the page's load and a click; the handler then
// says so instead of failing.

#include "web/triggers_inbox.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "core/strings.h"
#include "timeline/lint.h"
#include "triggers/describe.h"
#include "triggers/share_code.h"
#include "web/funcs.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/triggers_inbox_tabs.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kNotReady = "trigger engine not ready";
// Given for an action other than reject-all whose id isn't in the inbox. The status stays 200 and
// the list is drawn again, so the stale card goes away.
constexpr std::string_view kGone = "That offer is no longer in the inbox.";

View flag(bool b) { return View(b); }

// sameName compares a listed name, trimmed, with a name in any case.
bool sameName(std::string_view listed, std::string_view name) {
  return core::EqualFold(core::TrimSpace(listed), core::TrimSpace(name));
}

// seconds writes a length of time as the shortest decimal.
std::string seconds(double s) { return fmt::format("{}", s); }

// Used for the offered trigger and for the earlier version it replaces, so a card can show the two
// side by side with the same keys.
View triggerSummaryData(const triggers::Trigger& t) {
  View v;
  v.set("name", t.Name);
  v.set("sentence", triggers::Describe(t));
  v.set("pattern", t.Pattern);
  v.set("hasPattern", flag(!t.Pattern.empty()));
  v.set("zone", t.Category);
  v.set("hasZone", flag(!t.Category.empty()));
  // Taken from ZoneRestricted and not from an empty zone: a trigger can name a category and still
  // fire anywhere, so zone and anyZone may both be set.
  v.set("anyZone", flag(!t.ZoneRestricted));
  v.set("tts", t.TTS);
  v.set("hasTTS", flag(!t.TTS.empty()));
  v.set("sound", t.Sound);
  // The sound "none" counts as no sound, though the text itself is still passed on.
  v.set("hasSound", flag(!t.Sound.empty() && t.Sound != "none"));
  v.set("timer", seconds(t.TimerDuration));
  v.set("hasTimer", flag(t.TimerDuration > 0));
  return v;
}

// acceptLabel names the accept button; empty when it has none (a guide
// without a plan).
std::string acceptLabel(const OfferView& o) {
  // The order matters. A single trigger never has a plan, so it is settled first; an "update" plan
  // reads "Update" even if it also turns guides off; and TurnsOff is tested before "same", so the
  // button warns of it.
  if (o.Offer.Trigger) return o.Updates ? "Update" : "Accept";
  if (!o.Plan) return "";
  if (o.Plan->Kind == "update") return "Update";
  if (!o.Plan->TurnsOff.empty()) return "Install, turn off yours";
  if (o.Plan->Kind == "same") return "OK";
  return "Install";
}

View offerData(const OfferView& o, bool inCombat) {
  const triggers::Offer& of = o.Offer;
  View v;
  v.set("id", of.ID);
  // Builds, for example, /triggers/inbox/accept?id=offer_1. The id is escaped because it goes into
  // a query, and the action words must match those handleTriggerInboxAction compares.
  for (std::string_view action : {"accept", "reject", "trust", "block"}) {
    v.set(std::string(action) + "URL", fmt::format("/triggers/inbox/{}?id={}", action, QueryEscape(of.ID)));
  }
  v.set("from", of.From);
  v.set("channel", of.Channel);
  // The day comes from tm_mday because %d would pad it: 5 March, 20:03 gives "Mar 5 20:03" and not
  // "Mar 05 20:03".
  v.set("received", of.ReceivedAt.Format("%b ") + std::to_string(of.ReceivedAt.Local().tm_mday) +
                        of.ReceivedAt.Format(" %H:%M"));
  v.set("receivedFull", of.ReceivedAt.Format("%Y-%m-%d %H:%M:%S"));
  v.set("count", std::to_string(of.Count));
  v.set("repeated", flag(of.Count > 1));
  v.set("note", of.Note);
  v.set("hasNote", flag(!of.Note.empty()));
  v.set("held", flag(of.Held));
  v.set("isGuide", flag(of.Guide.has_value()));
  // The keys trigger, updates and guide are set only when the offer has them.
  if (of.Trigger) v.set("trigger", triggerSummaryData(*of.Trigger));
  if (o.Updates) v.set("updates", triggerSummaryData(*o.Updates));
  if (of.Guide) {
    View g;
    g.set("title", of.Guide->Title);
    g.set("hasTitle", flag(!of.Guide->Title.empty()));
    g.set("zone", of.Guide->Zone);
    g.set("hasZone", flag(!of.Guide->Zone.empty()));
    g.set("damaged", of.Guide->Damaged);
    g.set("isDamaged", flag(!of.Guide->Damaged.empty()));
    // One key carries either the plan's summary or the reason there is none. A damaged guide has
    // neither, as inboxView asks no plan for it, so hasSummary is false while planErr is true.
    g.set("summary", o.Plan ? o.Plan->Summary() : o.PlanErr);
    g.set("hasSummary", flag(o.Plan || !o.PlanErr.empty()));
    g.set("planErr", flag(!o.Plan));
    g.set("lintCount", plural(static_cast<int64_t>(o.Lint.size()), "suggestion"));
    g.set("hasLint", flag(!o.Lint.empty()));
    g.set("check", guideCheckData(GuideCheckView{.Lint = o.Lint}));
    v.set("guide", g);
  }
  // An empty label hides the accept button, which is how a damaged guide or one whose plan failed
  // can't be accepted from its card.
  const std::string accept = acceptLabel(o);
  v.set("accept", accept);
  v.set("hasAccept", flag(!accept.empty()));
  v.set("inCombat", flag(inCombat));
  return v;
}

}  // namespace

// Only 1 is singular, so 0 gives "0 offers". The "s" is simply appended; a word with another
// plural doesn't fit.
std::string plural(int64_t n, std::string_view word) {
  return n == 1 ? fmt::format("1 {}", word) : fmt::format("{} {}s", n, word);
}

InboxView inboxView(const SharingSource& src, std::string_view message) {
  InboxView v;
  v.Message = message;
  triggers::Sharing* sharing = src.Sharing;
  // Without an engine the message is kept and the list stays empty, which lets the plain inbox
  // page load with no check of its own.
  if (sharing == nullptr) return v;
  // InCombat may be unset, and calling an empty std::function throws.
  v.InCombat = src.InCombat && src.InCombat();
  for (triggers::Offer& offer : sharing->Inbox()) {
    OfferView o;
    if (offer.Guide) {
      if (offer.Guide->Damaged.empty()) {
        // A failed plan doesn't drop the offer: the card still appears with the reason, and
        // acceptLabel gives it no button.
        if (auto plan = sharing->GuideOfferPlan(offer.ID)) {
          o.Plan = std::move(*plan);
        } else {
          o.PlanErr = plan.error().message();
        }
        o.Lint = lintViews(timeline::Lint("shared.md", offer.Guide->Text));
        if (src.CardLint) {
          // Card warnings follow the checker's own suggestions in one list, so lintCount counts
          // both.
          std::vector<LintView> cards = src.CardLint(offer.Guide->Text);
          o.Lint.insert(o.Lint.end(), cards.begin(), cards.end());
        }
      }
    } else if (offer.Trigger) {
      o.Updates = sharing->SharedEarlier(*offer.Trigger, offer.From);
    }
    // Moved last, since the plan, the lint and the lookup above still read the offer's id, text
    // and sender.
    o.Offer = std::move(offer);
    v.Offers.push_back(std::move(o));
  }
  return v;
}

std::string acceptMessage(const triggers::ShareOutcome& outcome, const core::Status& err,
                          const triggers::Offer& offer) {
  // Despite its name, err is true on success. The outcome is read only after this test. The
  // success texts end with a full stop, which handleTriggerInboxAction relies on when it adds the
  // file's name.
  if (!err) return "Couldn't accept: " + err.error().message();
  if (outcome == triggers::kShareDuplicate) return "You already have " + offer.Name() + ".";
  if (outcome == triggers::kShareUpdated) return "Updated " + offer.Name() + ".";
  if (offer.Guide) return "Installed " + offer.Guide->Title + ".";
  return "Added " + offer.Name() + ".";
}

std::vector<std::string> splitNames(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the end so that the last name is taken without a separator after it; the
  // size test in front keeps text[i] in range. "Alice, bob;ALICE\nBob" gives Alice and bob.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r' && text[i] != ',' && text[i] != ';') continue;
    const std::string_view name = core::TrimSpace(text.substr(start, i - start));
    // Moved on before the tests below, so a skipped empty or repeated name doesn't run into the
    // next one.
    start = i + 1;
    if (name.empty()) continue;
    if (std::any_of(out.begin(), out.end(), [&](const std::string& n) { return core::EqualFold(n, name); })) continue;
    out.emplace_back(name);
  }
  return out;
}

SharingView sharingView(const SharingSource& src) {
  SharingView v;
  if (src.Sharing != nullptr) v.Settings = src.Sharing->GetShareSettings();
  v.Share = shareMenu(src.Sharing);
  v.PrivateChannels.assign(std::begin(config::kPrivateChannels), std::end(config::kPrivateChannels));
  return v;
}

View inboxData(const InboxView& v) {
  View d;
  d.set("message", v.Message);
  d.set("hasMessage", flag(!v.Message.empty()));
  d.set("waiting", plural(static_cast<int64_t>(v.Offers.size()), "offer") + " waiting");
  d.set("hasOffers", flag(!v.Offers.empty()));
  ViewList offers;
  for (const OfferView& o : v.Offers) offers.push_back(offerData(o, v.InCombat));
  d.set("offers", offers);
  return d;
}

View sharingData(const SharingView& v) {
  View d;
  // The names are joined by line ends or commas, both of which splitNames splits at, so a form
  // sent back unchanged gives the same lists.
  d.set("trusted", core::Join(v.Settings.Trusted, "\n"));
  d.set("blocked", core::Join(v.Settings.Blocked, "\n"));
  d.set("privateOnly", flag(v.Settings.PrivateOnly));
  d.set("customChannels", core::Join(v.Settings.CustomChannels, ", "));
  d.set("privateChannels", core::Join(v.PrivateChannels, ", "));
  // A channel wins over To, so at most one of the three choices is marked. To is compared in any
  // case: "Group" marks the group choice.
  const bool channel = !v.Share.Channel.empty();
  d.set("toRaid", flag(!channel && core::EqualFold(v.Share.To, "raid")));
  d.set("toGroup", flag(!channel && core::EqualFold(v.Share.To, "group")));
  d.set("toChannel", flag(channel));
  d.set("channel", v.Share.Channel);
  d.set("saved", flag(v.Saved));
  d.set("error", v.Error);
  d.set("hasError", flag(!v.Error.empty()));
  return d;
}

// ---- Handlers ---------------------------------------------------------------------

void InboxTabs::handleTriggerInbox(const Request&, Response& w) const {
  deps_.Services->Render.partial(w, "trigger_inbox", inboxData(inboxView(deps_.Sharing, "")));
}

void InboxTabs::handleTriggerInboxAction(const Request& r, Response& w) const {
  const SharingSource& src = deps_.Sharing;
  triggers::Sharing* sharing = src.Sharing;
  if (sharing == nullptr) return Error(w, 503, kNotReady);
  const std::string action = r.PathValue("action");
  const std::string id = r.Query("id");
  // A copy taken before the action. The messages below still need the offer's name after the
  // engine has removed it.
  const std::vector<triggers::Offer> inbox = sharing->Inbox();
  auto found = std::find_if(inbox.begin(), inbox.end(), [&](const triggers::Offer& o) { return o.ID == id; });
  std::string message;
  if (action == "reject-all") {
    // Rejects the offers of the copy only; one that arrives meanwhile stays and shows in the list
    // drawn below.
    for (const triggers::Offer& o : inbox) (void)sharing->RejectOffer(o.ID);
    message = "Inbox cleared.";
  } else if (found == inbox.end()) {
    message = kGone;
  } else if (action == "accept") {
    auto [outcome, err] = sharing->AcceptOffer(id);
    message = acceptMessage(outcome, err, *found);
    // Names the file for single triggers: "Added Run." becomes "Added Run to shared.md." Guides
    // and duplicates keep their message, as does a failure, whose text is the engine's.
    if (err && found->Trigger && !found->Guide &&
        (outcome == triggers::kShareAdded || outcome == triggers::kShareUpdated) && message.ends_with('.')) {
      message.pop_back();
      message += outcome == triggers::kShareAdded ? " to shared.md." : " in shared.md.";
    }
  } else if (action == "reject") {
    (void)sharing->RejectOffer(id);
    message = "Rejected " + found->Name() + ".";
  } else if (action == "trust" || action == "block") {
    message = standingRule(action == "trust", *found);
  } else {
    // Reached only when the offer exists; with a stale id even an unknown action gets kGone. It
    // leaves before StatusChanged and the page event.
    return Error(w, 400, "unknown action");
  }
  if (deps_.StatusChanged) deps_.StatusChanged();
  // htmx fires guidesChanged on the page when it sees this header, so parts listening for it can
  // reload.
  w.headers.Set("HX-Trigger", "guidesChanged");
  // Reads the engine again, as the copy above still holds the offers just dealt with.
  deps_.Services->Render.partial(w, "trigger_inbox", inboxData(inboxView(src, message)));
}

// Works in two steps: the rule is saved first, then the sender's waiting offers are swept. If
// saving fails it returns before any offer is touched, so rule and inbox don't drift apart.
std::string InboxTabs::standingRule(bool trust, const triggers::Offer& clicked) const {
  const SharingSource& src = deps_.Sharing;
  triggers::Sharing* sharing = src.Sharing;
  const std::string& sender = clicked.From;
  triggers::ShareSettings settings = sharing->GetShareSettings();
  // Both refer into the local copy of the settings; the engine sees no change until
  // saveShareSettings.
  std::vector<std::string>& add = trust ? settings.Trusted : settings.Blocked;
  std::vector<std::string>& drop = trust ? settings.Blocked : settings.Trusted;
  // A name already listed keeps its spelling: with " bob " in the list, Bob is not added again.
  // Dropping it from the other list keeps a sender from being trusted and blocked at once.
  if (std::none_of(add.begin(), add.end(), [&](const std::string& n) { return sameName(n, sender); })) {
    add.push_back(sender);
  }
  std::erase_if(drop, [&](const std::string& n) { return sameName(n, sender); });
  if (auto st = saveShareSettings(src.Sharing, src.Settings, settings); !st) {
    return "Couldn't save the sharing settings: " + st.error().message();
  }
  int64_t done = 0;
  for (const std::string& id : sharing->OffersFrom(sender)) {
    if (!trust) {
      if (sharing->RejectOffer(id)) ++done;
      continue;
    }
    if (id != clicked.ID) {
      // A guide that would turn one of the player's guides off waits for
      // the player, unless it is the one they clicked.
      auto plan = sharing->GuideOfferPlan(id);
      // An id whose plan fails falls through to AcceptOffer and counts only if that succeeds.
      if (plan && !plan->TurnsOff.empty()) continue;
    }
    if (sharing->AcceptOffer(id).second) ++done;
  }
  if (!trust) return "Blocked " + sender + "; rejected " + plural(done, "share") + ".";
  return "Now trusting " + sender + "; accepted " + plural(done, "share") + ".";
}

void InboxTabs::handleTriggerSharing(const Request& r, Response& w) const {
  const SharingSource& src = deps_.Sharing;
  if (r.method != "POST") {
    deps_.Services->Render.partial(w, "trigger_sharing", sharingData(sharingView(src)));
    return;
  }
  auto parsed = parseForm(r.body);
  if (!parsed) return Error(w, 400, "invalid form");
  const auto& form = *parsed;
  auto get = [&](std::string_view key) { return formField(form, key); };
  // Built from the form alone, not from the current settings, so a save replaces all five values
  // together.
  triggers::ShareSettings settings;
  settings.Trusted = splitNames(get("trusted"));
  settings.Blocked = splitNames(get("blocked"));
  settings.CustomChannels = splitNames(get("custom_channels"));
  settings.PrivateOnly = get("private_only") == "true";
  settings.ShareTo = shareTarget(form, "");
  // Called only to check the destination; the command itself isn't used. On refusal the tab shows
  // the engine's settings again, not what was typed.
  if (auto cmd = triggers::ShareCommand(settings.ShareTo); !cmd) {
    SharingView v = sharingView(src);
    v.Error = cmd.error().message();
    deps_.Services->Render.partial(w, "trigger_sharing", sharingData(v));
    return;
  }
  const core::Status st = saveShareSettings(src.Sharing, src.Settings, settings);
  // Read after the save, so the tab shows what the engine now holds whether or not saving worked.
  SharingView v = sharingView(src);
  v.Saved = st.has_value();
  if (!st) v.Error = st.error().message();
  deps_.Services->Render.partial(w, "trigger_sharing", sharingData(v));
}

void InboxTabs::Register(RouteTable& table) const {
  // The rows are bound to this object, so it must live as long as the table is used. The {action}
  // part is what the handler reads with PathValue.
  table.Add("GET", "/triggers/inbox", "handleTriggerInbox", this, &InboxTabs::handleTriggerInbox);
  table.Add("POST", "/triggers/inbox/{action}", "handleTriggerInboxAction", this, &InboxTabs::handleTriggerInboxAction);
  table.Add("GET", "/triggers/sharing", "handleTriggerSharing", this, &InboxTabs::handleTriggerSharing);
  table.Add("POST", "/triggers/sharing", "handleTriggerSharing", this, &InboxTabs::handleTriggerSharing);
}

}  // namespace vantorel::web
