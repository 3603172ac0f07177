/*
 * Gathers what the story page of one fight shows, either for everyone or for one followed name.
 * The story is told once from the best lines at hand, then its entries are taken whole or narrowed
 * by name, and storyDeaths adds the deaths and the wipe for the same choice. An empty name means
 * the whole fight, and a null saved header means there is no stored record to consult.
 */
#include <filesystem>

#include "storage/storage.h"
#include "web/encounters_family.h"
#include "web/fight_log.h"
#include "web/funcs.h"
#include "web/marks.h"
#include "web/story.h"

namespace vantorel::web {

FightStoryView EncountersFamily::buildStory(const models::Encounter& fight, const storage::Header* saved,
                                            std::string_view base, std::string_view name) const {
  FightStoryView v;
  v.Base = std::string(base);
  v.Name = std::string(name);
  v.ParseURL = name.empty() ? v.Base : v.Base + "?c=" + QueryEscape(name);

  // The saved lines hold what the story keeps; a fight whose lines can't
  // be read is told from its own.
  std::vector<std::string> lines;
  bool read = false;
  // A missing header, a missing store and a failed read all leave read false, which picks the
  // fight's own RawLines below.
  if (saved != nullptr && d_.Store != nullptr) read = d_.Store->Lines(*saved, &lines).has_value();
  std::shared_ptr<const story::Story> told =
      read ? story::Tell(fight, std::span<const std::string>(lines)) : story::Tell(fight, fight.RawLines);
  v.Story = told;

  // The kind the page shows: the saved record's, else the fight's own.
  const std::string kind = saved != nullptr ? saved->FightKind() : fight.Kind;
  // Without a zone or a named mob of this kind, make is false.
  const bool make = !fight.Zone.empty() && !namedMobsAs(fight, kind).empty();
  v.Offers = StoryView(v.Base, newStoryOffers(d_.Guides, make));

  if (name.empty()) {
    v.Entries = told->Entries;
  } else {
    story::Followed f = told->Of(name);
    v.Entries = std::move(f.Entries);
    if (f.Mob != nullptr) v.Mob = *f.Mob;
    // A name that took no part leaves Combat unset, and the page says so.
    if (auto c = story::CombatOf(fight, name)) v.Combat = *c;
  }
  StoryDeaths deaths = storyDeaths(fight, base, name);
  v.Deaths = std::move(deaths.Deaths);
  v.Wipe = std::move(deaths.Wipe);
  if (saved != nullptr && saved->Keeps < 1) {
    v.Why = std::string(kOldFightWhy);
    v.LogPath = d_.Logs->logWith(saved->StartTime, saved->Player);
    // LogName is only the file's last path part, and stays empty when no log was found.
    if (!v.LogPath.empty()) v.LogName = std::filesystem::path(v.LogPath).filename().string();
  }
  return v;
}

}  // namespace vantorel::web
