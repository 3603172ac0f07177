/*
 * Turns the records of the settings page into the View key/value sets that its templates read, and
 * holds the small rules that tidy the values first. A handler fills a record, passes it to the
 * matching Data function and renders a partial with the result. Flags are set whether true or
 * false, while optional texts go through setText, so a missing key means there is nothing to show.
 * The functions share no state and change nothing outside their result.
 */
#include "web/settings.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "core/numbers.h"
#include "engine/fight_reader.h"
#include "update/update.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

// Indexed by tm_mon, which counts from 0, so the order must stay January to December.
constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

View flag(bool b) { return View(b); }

// setText sets a text field; an empty text is left out, so that the
// template's section for it stays closed.
void setText(View& v, const std::string& key, const std::string& text) {
  if (!text.empty()) v.set(key, text);
}

}  // namespace

int64_t timeoutSec(const engine::FightReader* tracker) {
  if (tracker == nullptr) return 0;
  const double seconds = std::chrono::duration<double>(tracker->GetCombatTimeout()).count();
  // Adding a half before the floor rounds to the nearest second: 2.5 gives 3 and 2.4 gives 2. A
  // time-out below half a second gives 0, which parsingData reads as having no time-out to show.
  return static_cast<int64_t>(std::floor(seconds + 0.5));
}

std::vector<KeepChoice> fightKeepChoices(int64_t current) {
  std::vector<int64_t> days = {30, 60, 90, 180, 365};
  // A saved number outside the fixed list is sorted in, so the form can still show it as chosen:
  // 45 gives 30, 45, 60 and so on. One already listed is not added twice.
  if (current > 0 && std::find(days.begin(), days.end(), current) == days.end()) {
    days.push_back(current);
    std::sort(days.begin(), days.end());
  }
  std::vector<KeepChoice> out = {{0, "Forever"}};
  for (int64_t d : days) out.push_back({d, fmt::format("{} days", d)});
  return out;
}

std::vector<Theme> themes() { return {{"dark", "Dark"}, {"light", "Light"}}; }

std::string themeOrDefault(std::string_view id) {
  // "system" is not among themes(), so it has to be let through before the search. Ids match
  // exactly: "Light" gives "dark".
  if (id == "system") return "system";
  for (const Theme& t : themes()) {
    if (t.ID == id) return t.ID;
  }
  return "dark";
}

std::string barColor(std::string_view value, std::string_view def) {
  // The length test comes first, so value[0] is not read on an empty string. "#7A1FA2" passes,
  // "#fff" does not.
  const bool color = value.size() == 7 && value[0] == '#' && std::all_of(value.begin() + 1, value.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                     });
  // The default is returned as given, without the check or the lower-casing.
  if (!color) return std::string(def);
  std::string out(value);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return out;
}

std::string releasedDate(core::Time t) {
  if (t.IsZero()) return "";
  const std::tm tm = t.Local();
  // tm_year counts from 1900: tm_mon 2, tm_mday 5 and tm_year 126 give "March 5, 2026".
  return fmt::format("{} {}, {}", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
}

bool wentBack(std::string_view updatedFrom, std::string_view current) {
  const auto from = update::ParseVersion(updatedFrom);
  const auto now = update::ParseVersion(current);
  return from && now && from->Newer(*now);
}

View parsingData(const SettingsView& v) {
  View d;
  d.set("multiDamageAsOne", flag(v.Parsing.MultiDamageAsOne));
  d.set("recalcWardedHits", flag(v.Parsing.RecalcWardedHits));
  d.set("powerWardsAsReplenish", flag(v.Parsing.PowerWardsAsReplenish));
  // One value is spread over three flags, so at most one of them is true.
  const regex::PetRule pets = v.Parsing.ChannelerPets();
  d.set("petsCount", flag(pets == regex::PetRule::kCount));
  d.set("petsAct", flag(pets == regex::PetRule::kAct));
  d.set("petsOwn", flag(pets == regex::PetRule::kOwn));
  d.set("hasTimeout", flag(v.TimeoutSec != 0));
  d.set("timeoutSec", std::to_string(v.TimeoutSec));
  d.set("killAware", flag(v.KillAware));
  d.set("saved", flag(v.Saved));
  setText(d, "error", v.Error);
  return d;
}

View infoBarData(const InfoBarView& v) {
  View d;
  d.set("canArrange", flag(v.CanArrange));
  d.set("arranging", flag(v.Arranging));
  d.set("noneOn", flag(v.NoneOn));
  d.set("visible", flag(v.Visible));
  d.set("locked", flag(v.Locked));
  d.set("hasStrip", flag(v.HasStrip));
  d.set("stripVisible", flag(v.StripVisible));
  d.set("stripLocked", flag(v.StripLocked));
  // Any style other than "rings", the empty one included, leaves this false.
  d.set("stripRings", flag(v.StripStyle == "rings"));
  d.set("hasStyle", flag(v.HasStyle));
  setText(d, "message", v.Message);
  return d;
}

View autoCopyData(const AutoCopyView& v) {
  View d;
  d.set("enabled", flag(v.Setting.Enabled));
  d.set("namedOnly", flag(v.Setting.NamedOnly));
  d.set("min", std::to_string(v.Min));
  d.set("saved", flag(v.Saved));
  setText(d, "message", v.Message);
  setText(d, "copied", v.Copied);
  setText(d, "error", v.Error);
  return d;
}

View streamData(const StreamSettingsView& v) {
  View d;
  d.set("overlayURL", v.URL);
  d.set("hideNames", flag(v.HideNames));
  d.set("saved", flag(v.Saved));
  setText(d, "error", v.Error);
  return d;
}

View keepData(const KeepSettingsView& v) {
  View d;
  ViewList choices;
  // An entry matches only if v.Days is in the list, which holds when Choices came from
  // fightKeepChoices with the same number.
  for (const KeepChoice& c : v.Choices) choices.push_back(optionView(std::to_string(c.Days), c.Name, c.Days == v.Days));
  d.set("choices", choices);
  d.set("saved", flag(v.Saved));
  setText(d, "error", v.Error);
  return d;
}

View themeData(const ThemeSettingsView& v) {
  View d;
  ViewList list;
  for (const Theme& t : v.Themes) list.push_back(optionView(t.ID, t.Name, t.ID == v.Current));
  d.set("themes", list);
  d.set("system", v.System);
  // The system choice stands apart from the list, so when it is current no list entry matches and
  // this flag carries the selection.
  d.set("systemSelected", flag(v.Current == v.System));
  d.set("saved", flag(v.Saved));
  setText(d, "error", v.Error);
  return d;
}

View updateData(const UpdateView& v) {
  const update::State& s = v.State;
  View d;
  d.set("current", s.Current);
  setText(d, "updatedFrom", s.UpdatedFrom);
  d.set("wentBack", flag(v.WentBack));
  d.set("canUpdate", flag(s.CanUpdate));
  d.set("installing", flag(s.Installing));
  // Progress is a fraction held within 0 and 1, so 1.2 counts as 1; 0.426 gives a percent of "43".
  d.set("progress", core::FormatFloat(std::clamp(s.Progress, 0.0, 1.0), 'g', -1));
  d.set("percent", fmt::format("{:.0f}", std::clamp(s.Progress, 0.0, 1.0) * 100));
  if (s.Latest) {
    View latest;
    latest.set("version", s.Latest->Version);
    setText(latest, "notes", s.Latest->Notes);
    d.set("latest", latest);
  }
  setText(d, "released", v.Released);
  d.set("skipped", flag(s.Skipped));
  setText(d, "notes", s.Notes);
  d.set("checking", flag(s.Checking));
  d.set("autoCheck", flag(s.AutoCheck));
  d.set("test", flag(s.Test));
  setText(d, "message", s.Message);
  setText(d, "error", s.Error);
  d.set("canGoBack", flag(s.CanGoBack && !s.Previous.empty()));
  d.set("previous", s.Previous);
  // The banner: a newer release on offer, else the change of version
  // this run was started with; nothing once dismissed.
  const bool offer = s.Latest.has_value() && !s.Skipped && !s.Installing;
  d.set("bannerOffer", flag(!s.Dismissed && offer));
  // This needs no release at all, not just no offer: a skipped or installing release shows neither
  // banner.
  d.set("bannerChanged", flag(!s.Dismissed && !offer && !s.UpdatedFrom.empty() && !s.Latest.has_value()));
  return d;
}

}  // namespace vantorel::web
