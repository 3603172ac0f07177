/*
 * Keeps the Live page's panel sets and its swap setting, and links guides to the cards those sets
 * hold. Panels pass through cleanPanels both when a page stores them and when livePanels reads
 * them back, so the rest of the code works on cleaned lists or on the defaults. Card names from
 * guides are looked up with hasCard, which searches both sets; addCard puts a missing one into the
 * Fight set, stores it and then tells open pages. Settings are loaded at each call, with no copy
 * held here.
 */
#include "web/live_panels.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/strings.h"
#include "live/meter.h"
#include "timeline/card.h"
#include "web/hub.h"
#include "web/pages.h"
#include "web/panels_family.h"
#include "web/routes.h"
#include "web/write_json.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr size_t kPanelsBodyLimit = 16384;
constexpr size_t kSwapBodyLimit = 1024;
constexpr size_t kMaxWords = 80;

template <typename T, size_t N>
bool oneOf(const T& v, const std::array<T, N>& allowed) {
  for (const T& a : allowed) {
    if (a == v) return true;
  }
  return false;
}

// Starts from the kind alone and copies back only what the mode uses, so a refused value falls to
// the field's default and the panel stays. Mode "nope" with Top 7 becomes "dps" with the default
// Top, as 7 is not among 0, 5, 10 and 20.
config::LivePanel cleanHud(const config::LivePanel& p) {
  config::LivePanel q{.Kind = p.Kind};
  q.Mode = p.Mode == "timers" ? std::string("timers") : std::string(live::NormalizeMeter(p.Mode));
  // Tests the normalized mode, not the posted one, so the settings kept fit the mode that is
  // stored.
  const bool timers = q.Mode == "timers";
  const bool curses = q.Mode == "curses";
  if (!timers && !curses && oneOf(p.Top, std::array<int64_t, 4>{0, 5, 10, 20})) q.Top = p.Top;
  if (timers || curses) q.OutOfCombat = p.OutOfCombat;
  if (timers) q.ShowEmpty = p.ShowEmpty;
  return q;
}

// A value outside the lists is left out without losing the panel: Keep 4 and KeepFor "2m" both
// fall to their defaults, while ShowEmpty and the cleaned card name stay.
config::LivePanel cleanInfoBar(const config::LivePanel& p) {
  config::LivePanel q{.Kind = p.Kind};
  q.ShowEmpty = p.ShowEmpty;
  if (oneOf(p.Keep, std::array<int64_t, 4>{0, 3, 5, 10})) q.Keep = p.Keep;
  if (oneOf(std::string_view(p.KeepFor), std::array<std::string_view, 4>{"", "1m", "5m", "fight"})) {
    q.KeepFor = p.KeepFor;
  }
  q.Card = timeline::CleanCard(p.Card);
  return q;
}

// A story has no use for a card name, so one posted with it is dropped here.
config::LivePanel cleanStory(const config::LivePanel& p) {
  config::LivePanel q{.Kind = p.Kind};
  q.Words = cleanWords(p.Words);
  q.HideMobs = p.HideMobs;
  q.HideAbilities = p.HideAbilities;
  return q;
}

// setKey picks the settings list of a set.
std::vector<config::LivePanel>& setPanels(config::Config& c, std::string_view set) {
  // Any name but the Zone set's gives the Fight list, so a caller must refuse unknown names first,
  // as handleLivePanels does.
  return set == kZoneSet ? c.LiveZonePanels : c.LivePanels;
}

struct SwapBody {
  bool On = false;
};

template <typename V, core::RecordOf<SwapBody> R>
void JSONFields(V& v, R& r) {
  v("on", r.On);
}

}  // namespace

std::vector<config::LivePanel> defaultPanels(std::string_view set) {
  if (set == kZoneSet) return {{.Kind = "guide"}};
  return {{.Kind = "hud", .Mode = "dps"}, {.Kind = "hud", .Mode = "hps"}, {.Kind = "hud", .Mode = "timers"},
          {.Kind = "infobar"}};
}

std::string cleanWords(std::string_view words) { return timeline::CleanText(words, kMaxWords); }

std::vector<config::LivePanel> cleanPanels(const std::vector<config::LivePanel>& panels) {
  std::vector<config::LivePanel> out;
  bool table = false;
  bool guide = false;
  for (const config::LivePanel& p : panels) {
    // Counts the panels kept, not those read: unknown kinds and a second table or guide take no
    // place. Of 13 stories the first 12 stay and the last is cut.
    if (out.size() >= kMaxLivePanels) break;
    if (p.Kind == "hud") {
      out.push_back(cleanHud(p));
    } else if (p.Kind == "infobar") {
      out.push_back(cleanInfoBar(p));
    } else if (p.Kind == "story") {
      out.push_back(cleanStory(p));
    } else if (p.Kind == "table" && !table) {
      // Once set, a later table matches no branch and is dropped just as an unknown kind is.
      table = true;
      out.push_back({.Kind = p.Kind});
    } else if (p.Kind == "guide" && !guide) {
      guide = true;
      out.push_back({.Kind = p.Kind});
    }
  }
  return out;
}

std::vector<LintView> cardFindings(const timeline::Guide& guide,
                                   const std::function<bool(std::string_view)>& hasCard) {
  std::vector<LintView> out;
  std::set<std::string, std::less<>> seen;
  const auto look = [&](const timeline::Alert& a) {
    if (a.Card.empty() || !seen.insert(core::ToLowerText(a.Card)).second) return;
    if (hasCard(a.Card)) return;
    out.push_back({.Line = a.Line,
                   .Level = "warning",
                   .Msg = fmt::format("This shows on the Live page card \u201c{}\u201d, and your Live page has no card "
                                      "of that name: it would show nowhere.",
                                      a.Card),
                   .Card = a.Card});
  };
  for (const timeline::Section& s : guide.Sections) {
    for (const auto& tl : s.Timelines) {
      if (tl == nullptr) continue;
      for (const timeline::Alert& a : tl->Alerts) look(a);
    }
    for (const timeline::Trigger& t : s.Triggers) {
      for (const auto& a : t.Alerts) {
        if (a != nullptr) look(*a);
      }
    }
  }
  return out;
}

void PanelsFamily::Register(RouteTable& table) const {
  table.Add("GET", "/api/live/panels", "handleLivePanels", this, &PanelsFamily::handleLivePanels);
  table.Add("PUT", "/api/live/panels", "handleLivePanels", this, &PanelsFamily::handleLivePanels);
  table.Add("PUT", "/api/live/swap", "handleLiveSwap", this, &PanelsFamily::handleLiveSwap);
  table.Add("POST", "/api/live/card", "handleLiveCard", this, &PanelsFamily::handleLiveCard);
}

// The defaults stand in when no settings are kept, when loading fails and when the stored list is
// empty. A stored list is cleaned again, since the file may hold what cleanPanels never saw.
std::vector<config::LivePanel> PanelsFamily::livePanels(std::string_view set) const {
  if (!settings_.Kept()) return defaultPanels(set);
  const core::Result<config::Config> c = settings_.Load();
  if (!c) return defaultPanels(set);
  const std::vector<config::LivePanel>& stored = set == kZoneSet ? c->LiveZonePanels : c->LivePanels;
  if (stored.empty()) return defaultPanels(set);
  return cleanPanels(stored);
}

// Settings that aren't kept or can't be loaded count as swap off.
bool PanelsFamily::liveSwap() const {
  if (!settings_.Kept()) return false;
  const core::Result<config::Config> c = settings_.Load();
  return c && c->LiveSwap;
}

// Ignores case but not blanks, so a typed name should go through CleanCard first, as addCard does.
// An info bar without a card name never matches.
bool PanelsFamily::hasCard(std::string_view name) const {
  for (std::string_view set : {kFightSet, kZoneSet}) {
    for (const config::LivePanel& p : livePanels(set)) {
      if (p.Kind == "infobar" && !p.Card.empty() && core::EqualFold(p.Card, name)) return true;
    }
  }
  return false;
}

// Gives true when the card was added, false when there was nothing to add or nowhere to keep it,
// and an error when the Fight set is full or the write fails.
core::Result<bool> PanelsFamily::addCard(std::string_view name) const {
  const std::string card = timeline::CleanCard(name);
  if (card.empty() || !settings_.Kept() || hasCard(card)) return false;
  // Starts from the panels in force, not the stored list: with nothing stored, the four defaults
  // are written out and the card becomes the fifth panel. Storing the card alone would make the
  // defaults vanish.
  std::vector<config::LivePanel> panels = livePanels(kFightSet);
  if (panels.size() >= kMaxLivePanels) {
    return std::unexpected(core::Error(fmt::format(
        "the Live page's Fight set is full ({} panels): take one out, then add the card \u201c{}\u201d with Edit panels",
        kMaxLivePanels, card)));
  }
  panels.push_back({.Kind = "infobar", .Card = card});
  if (auto st = settings_.Update([&](config::Config& c) { c.LivePanels = panels; }); !st) {
    return std::unexpected(st.error());
  }
  // Sent only after the write succeeded, so open pages don't show a panel that wasn't stored.
  if (hub_ != nullptr) hub_->Broadcast("panels", PanelsMessage{std::string(kFightSet), panels});
  return true;
}

std::vector<LintView> PanelsFamily::cardLint(std::string_view text) const {
  // A guide that doesn't read has its own errors to show; no card findings.
  const auto guide = timeline::ParseGuide(text);
  if (!guide) return {};
  return cardFindings(*guide, [this](std::string_view card) { return hasCard(card); });
}

void PanelsFamily::handleLivePanels(const Request& r, Response& w) const {
  std::string set = r.Query("set");
  if (set.empty()) set = kFightSet;
  // Compared exactly, case included: "Zone" is refused. A request without a set means the Fight
  // set.
  if (set != kFightSet && set != kZoneSet) return Error(w, 400, "unknown set");
  if (r.method == "PUT" || r.method == "POST") {
    std::vector<config::LivePanel> posted;
    // Checked before parsing, so an oversized body costs no parse.
    if (r.body.size() > kPanelsBodyLimit) return Error(w, 400, "invalid panels");
    const core::Result<core::JSONDoc> doc = core::ParseJSON(r.body);
    // The root's type is checked apart from the decoding: a lone panel object, not in a list, is
    // refused.
    if (!doc || !(doc->Root().IsList() || doc->Root().IsNull()) || !core::DecodeJSON(doc->Root(), posted)) {
      return Error(w, 400, "invalid panels");
    }
    const std::vector<config::LivePanel> cleaned = cleanPanels(posted);
    if (settings_.Kept()) {
      const auto st = settings_.Update([&](config::Config& c) {
        // An empty post clears the stored list, which brings the defaults back at the next read.
        setPanels(c, set) = posted.empty() ? std::vector<config::LivePanel>() : cleaned;
      });
      if (!st) return Error(w, 500, st.error().message());
    }
  }
  // Answers with what is now in force, not with what was posted: after an empty list for the Zone
  // set the page gets the default guide panel.
  writeJSON(w, livePanels(set));
}

void PanelsFamily::handleLiveSwap(const Request& r, Response& w) const {
  SwapBody body;
  if (r.body.size() > kSwapBodyLimit) return Error(w, 400, "invalid setting");
  const core::Result<core::JSONDoc> doc = core::ParseJSON(r.body);
  if (!doc || !(doc->Root().IsObject() || doc->Root().IsNull()) || !core::DecodeJSON(doc->Root(), body)) {
    return Error(w, 400, "invalid setting");
  }
  if (settings_.Kept()) {
    const auto st = settings_.Update([&](config::Config& c) { c.LiveSwap = body.On; });
    if (!st) return Error(w, 500, st.error().message());
  }
  // Echoes the decoded setting; when settings aren't kept, nothing was stored.
  writeJSON(w, body);
}

void PanelsFamily::handleLiveCard(const Request& r, Response& w) const {
  const auto form = parseForm(r.body);
  std::string name;
  if (form) {
    if (auto it = form->find("name"); it != form->end()) name = it->second;
  }
  const core::Result<bool> added = addCard(timeline::CleanCard(name));
  std::string msg;
  if (!added) {
    msg = fmt::format("Not added: {}.", added.error().message());
  } else if (*added) {
    msg = "Added to the Live page's Fight panels.";
  } else {
    msg = "It's on the Live page already.";
  }
  View data;
  data.set("msg", msg);
  pages_.partial(w, "live_card_note", data);
}

// Adds the cards one trigger item names and gives a note on them. Section and item count from 0;
// an index out of range or a guide that doesn't parse gives an empty note. Each sentence starts
// with a blank so that several join up.
std::string PanelsFamily::addCards(std::string_view text, int64_t section, int64_t item) const {
  auto guide = timeline::ParseGuide(text);
  if (!guide || section < 0 || static_cast<size_t>(section) >= guide->Sections.size()) return "";
  const auto& items = guide->Sections[static_cast<size_t>(section)].Triggers;
  if (item < 0 || static_cast<size_t>(item) >= items.size()) return "";
  std::string note;
  for (const auto& alert : items[static_cast<size_t>(item)].Alerts) {
    if (alert->Card.empty()) continue;
    // addCard looks at the stored panels each time, so a card named by two alerts is added, and
    // told, once. A card already there adds nothing to the note.
    auto added = addCard(alert->Card);
    if (!added) {
      note += " The card wasn't added: " + added.error().message() + ".";
    } else if (*added) {
      note += " The Live page has a new card, “" + timeline::CleanCard(alert->Card) + "”, in its Fight panels.";
    }
  }
  return note;
}

}  // namespace vantorel::web
