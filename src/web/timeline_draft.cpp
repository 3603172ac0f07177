// The timeline draft page and its save.

#include "web/timeline_draft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/file.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "sides/lists.h"
#include "timeline/draft.h"
#include "timeline/draft_write.h"
#include "timeline/guide.h"
#include "timeline/tags.h"
#include "triggers/faces.h"
#include "web/encounter.h"
#include "web/fight_actions.h"
#include "web/fight_pages.h"
#include "web/fights.h"
#include "web/funcs.h"
#include "web/routes.h"
#include "web/story.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoFight = "no such fight";
constexpr std::string_view kNotSetUp = "timelines aren't set up";
constexpr size_t kMostPulls = 20;

View flag(bool b) { return View(b); }

// signedSecs writes a drift with its sign and one decimal: "+1.5 s".
std::string signedSecs(double secs) { return fmt::format("{:+.1f} s", secs); }

}  // namespace

// Filters, drops repeats, sorts, then cuts. A start second is recorded once a header has passed
// the filter, so a rejected header can't hide a good one with the same start. The given fight gets
// no special place: under a minute, or older than the newest 20, it isn't in the result.
std::vector<storage::HeaderRef> draftPulls(const std::vector<storage::HeaderRef>& all, const storage::Header& fight) {
  std::vector<storage::HeaderRef> out;
  std::set<int64_t> starts;
  for (const storage::HeaderRef& h : all) {
    if (h == nullptr || h->Title != fight.Title || h->Player != fight.Player || h->DurationSec < 60) continue;
    // A fight saved live and again from an imported log starts in the
    // same second.
    if (!starts.insert(h->StartTime.Unix()).second) continue;
    out.push_back(h);
  }
  std::stable_sort(out.begin(), out.end(), [](const storage::HeaderRef& a, const storage::HeaderRef& b) {
    return a->StartTime < b->StartTime;
  });
  // The cut is from the front of the sorted list: 21 pulls lose the oldest one. Without the size
  // check, end() - 20 could point before begin().
  if (out.size() > kMostPulls) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(kMostPulls));
  return out;
}

std::vector<storage::HeaderRef> draftPulls(const storage::Manager& store, const storage::Header& fight) {
  return draftPulls(store.AllHeaders(), fight);
}

// The template reads these keys by name, so both change together. A failed draft comes this way
// too, with empty text, "0 saved pulls" and hasError set.
View timelineDraftData(const TimelineDraftView& d) {
  View v;
  v.set("boss", d.Boss);
  v.set("player", d.Player);
  v.set("pullCount", d.Pulls.size() == 1 ? std::string("1 saved pull") : fmt::format("{} saved pulls", d.Pulls.size()));
  ViewList pulls;
  for (const DraftPullView& p : d.Pulls) {
    View pv;
    pv.set("when", p.When);
    pv.set("length", p.Length);
    pv.set("kill", flag(p.Kill));
    pv.set("current", flag(p.Current));
    pulls.push_back(pv);
  }
  v.set("pulls", pulls);
  v.set("text", d.Text);
  ViewList stats;
  for (const timeline::EntryStat& s : d.Stats) {
    View sv;
    sv.set("entry", s.Entry);
    sv.set("took", std::to_string(s.Matched));
    sv.set("ignored", std::to_string(s.Ignored));
    sv.set("avgOff", signedSecs(s.AvgDrift));
    sv.set("mostOff", signedSecs(s.MaxDrift));
    stats.push_back(sv);
  }
  v.set("stats", stats);
  v.set("hasStats", flag(!d.Stats.empty()));
  v.set("fileName", d.FileName);
  v.set("saveURL", safeURL(d.SaveURL));
  v.set("backURL", safeURL(d.BackURL));
  v.set("dir", d.Dir);
  v.set("hasDir", flag(!d.Dir.empty()));
  v.set("error", d.Error);
  v.set("hasError", flag(!d.Error.empty()));
  return v;
}

// The names, links and folder are filled in before the lines are read, so a page that ends in an
// error still has its heading and its way back. Store and Editing may be null here. Each failure
// sets Error and returns with Text, Pulls and Stats empty.
TimelineDraftView TimelineDraftFamily::buildDraft(const storage::Header& fight, std::string_view session,
                                                  std::string_view ref) const {
  TimelineDraftView d;
  d.Boss = fight.Title;
  d.Player = fight.Player;
  d.BackURL = encounterRefURL(session, ref);
  // Has to match the POST path in Register.
  d.SaveURL = "/timelines/draft";
  d.FileName = timeline::FileName(fight.Title);
  if (d.FileName.empty()) d.FileName = "draft";
  if (d_.Editing != nullptr) {
    if (const std::string dir = d_.Editing->TimelinesDir(); !dir.empty()) {
      std::error_code ec;
      const fs::path abs = fs::absolute(dir, ec);
      if (!ec) d.Dir = abs.string();
    }
  }

  // The pulls are joined oldest first into one log for the drafter, each line ended with a newline
  // so that neighbouring pulls don't run together.
  std::string joined;
  if (d_.Store != nullptr) {
    // One list for every pull: reading into it again keeps its room.
    std::vector<std::string> lines;
    for (const storage::HeaderRef& h : draftPulls(*d_.Store, fight)) {
      // A pull whose lines can't be read is passed over, and the others still make a draft.
      if (!d_.Store->Lines(*h, &lines)) continue;
      for (const std::string& line : lines) {
        joined += line;
        joined += '\n';
      }
    }
  }
  // Reached without a store, with no pull of a minute or more, and when none of the chosen pulls
  // gave lines.
  if (joined.empty()) {
    d.Error = "No saved lines for this boss's pulls.";
    return d;
  }

  const std::vector<std::string> mobs = sides::EncounterMobs(fight.Zone, fight.Title);
  // The drafter is given the first mob listed for the encounter as the boss, or the fight's title
  // when the list is empty.
  const std::string boss = mobs.empty() ? fight.Title : mobs.front();
  core::TextReader in(joined);
  auto drafted = timeline::DraftAndReplay(in, fight.Player, boss);
  if (!drafted) {
    d.Error = drafted.error().message();
    return d;
  }
  const timeline::Draft& draft = drafted->Drafted;
  d.Text = draft.Text;
  for (const timeline::DraftPull& p : draft.Pulls) {
    const core::Time end = p.Start.Add(core::Duration(static_cast<int64_t>(p.Secs * 1e9)));
    // Current is tested by overlap because the drafter works out pull bounds of its own, which
    // needn't equal the saved ones. A fight from 21:15:00 to 21:16:52 doesn't mark a pull that
    // ended at 21:08:55; ends that just touch count as overlap.
    d.Pulls.push_back(DraftPullView{
        .When = timeline::internal::pullStart(p.Start),
        .Length = clock(p.Secs),
        .Kill = p.Kill,
        .Current = !(fight.EndTime < p.Start) && !(end < fight.StartTime),
    });
  }
  d.Stats = std::move(drafted->Stats);
  return d;
}

void TimelineDraftFamily::handleTimelineDraft(const Request& r, Response& w) const {
  const std::string session = r.PathValue("session");
  const std::string ref = r.PathValue("id");
  const auto id = core::ParseInt(ref);
  if (!id || d_.Store == nullptr || !storage::ValidSessionID(session)) return Error(w, 404, kNoFight);
  storage::HeaderRef fight;
  if (auto h = d_.Store->Header(session, *id)) {
    fight = *h;
  } else if (auto a = d_.Store->ArchivedHeader(session, *id)) {
    fight = *a;
  }
  // Also covers a lookup that succeeds but gives a null header.
  if (fight == nullptr) return Error(w, 404, kNoFight);

  auto draft = std::make_shared<const TimelineDraftView>(buildDraft(*fight, session, ref));
  if (isFragmentRequest(r)) {
    d_.Render->partial(w, "timeline_draft", timelineDraftData(*draft));
    return;
  }
  EncounterPage page;
  page.Session = session;
  page.Ref = ref;
  page.Title = fight->Title;
  page.Draft = draft;
  d_.Fights->fightPage(w, r, page);
  w.headers.Set("Vary", "HX-Request, HX-Target");
}

void TimelineDraftFamily::handleTimelineDraftSave(const Request& r, Response& w) const {
  const std::string dir = d_.Editing != nullptr ? d_.Editing->TimelinesDir() : std::string();
  if (dir.empty()) return Error(w, 503, kNotSetUp);
  // A body that can't be parsed counts as an empty form and is refused below for want of a
  // timeline.
  const auto form = parseForm(r.body).value_or(std::map<std::string, std::string>{});
  auto field = [&form](const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  std::string name = timeline::FileName(field("name"));
  if (name.empty()) name = "draft";
  // Browsers send the lines of a text box with CRLF. Converting first means that the text checked
  // below is the same text that is written.
  const std::string text = core::ReplaceAll(field("text"), "\r\n", "\n");
  const bool replace = field("replace") == "1";
  auto refuse = [&w](std::string_view msg) { writeBadge(w, "badge-error", msg); };

  // Parses the text before anything is written; the name given here is fixed and isn't the one it
  // is saved under.
  auto read = timeline::ReadFile("draft.md", text);
  if (!read) return refuse("Not saved: " + read.error().String());
  if (read->Timelines.empty()) {
    return refuse("Not saved: no timeline block (a ## heading with a ```timeline block under it).");
  }
  const std::string file = name + ".md";
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link counts as a file already there. A
  // missing file sets ec too, hence the exception for no_such_file_or_directory; other errors
  // refuse the save.
  const fs::file_status st = fs::symlink_status(fs::path(dir) / file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return refuse("Not saved: " + ec.message());
  if (st.type() != fs::file_type::not_found && !replace) {
    return refuse(file + " is already there: tick Replace to save over it.");
  }
  // The engine writes it under its file-write lock, keeping the old text,
  // and loads the guides again.
  if (auto saved = d_.Editing->WriteTimelineFile(file, text, replace); !saved) {
    return refuse("Not saved: " + saved.error().message());
  }
  writeBadge(w, "badge-ok", "Saved as " + file + " and loaded.");
}

// The names in braces are the ones handleTimelineDraft asks PathValue for. The rows are given this
// object's address, so it must live as long as the table is in use.
void TimelineDraftFamily::Register(RouteTable& table) const {
  table.Add("GET", "/encounters/{session}/{id}/draft", "handleTimelineDraft",
            this, &TimelineDraftFamily::handleTimelineDraft);
  table.Add("POST", "/timelines/draft", "handleTimelineDraftSave", this, &TimelineDraftFamily::handleTimelineDraftSave);
}

}  // namespace vantorel::web
