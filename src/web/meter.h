#ifndef VANTOREL_WEB_METER_H_
#define VANTOREL_WEB_METER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classes/learner.h"
#include "classes/stage_names.h"
#include "core/json_record.h"
#include "core/time.h"
#include "models/encounter.h"

// The live meter's record: the allies of the running fight, or of the last
// one, with their sums over the whole fight. The Live page's table, the
// overlay page, "encounter_update", "encounter_end" and GET /api/live all
// carry it; the browser draws it.
namespace vantorel::web {

// MeterRow is one ally of the meter. Every number is of the whole fight;
// rates divide by the fight's length.
struct MeterRow {
  std::string Name;
  bool IsAlly = true;
  std::string Damage;  // the game's number form
  double DamageRaw = 0;
  std::string DPS;
  double DPSRaw = 0;
  double DamagePct = 0;  // of all allies' damage; 0 when that is 0
  std::string Heal;
  double HealRaw = 0;
  std::string HPS;
  double HPSRaw = 0;
  int64_t Deaths = 0;
  double DamageTaken = 0;
  double HealTaken = 0;
  double Wards = 0;  // absorbed by this ally's wards
  double PowerReplenish = 0;
  int64_t Hits = 0;
  int64_t Swings = 0;
  int64_t Misses = 0;
  int64_t Crits = 0;
  double CritPct = 0;   // per hit; 0 without hits
  double MultiPct = 0;  // per hit; 0 without hits
  int64_t Kills = 0;
  int64_t Cures = 0;
  std::string Class;      // the guessed class's name ("Templar")
  std::string Archetype;  // "fighter", "priest", "scout", "mage"
  std::string Alias;      // the stage name while names are hidden
};

template <typename V, core::RecordOf<MeterRow> R>
void JSONFields(V& v, R& r) {
  v("name", r.Name);
  v("isAlly", r.IsAlly);
  v("damage", r.Damage);
  v("damageRaw", r.DamageRaw);
  v("dps", r.DPS);
  v("dpsRaw", r.DPSRaw);
  v("damagePct", r.DamagePct);
  v("heal", r.Heal);
  v("healRaw", r.HealRaw);
  v("hps", r.HPS);
  v("hpsRaw", r.HPSRaw);
  v("deaths", r.Deaths);
  v("damageTaken", r.DamageTaken);
  v("healTaken", r.HealTaken);
  v("wards", r.Wards);
  v("power", r.PowerReplenish);
  v("hits", r.Hits);
  v("swings", r.Swings);
  v("misses", r.Misses);
  v("crits", r.Crits);
  v("critPct", r.CritPct);
  v("multiPct", r.MultiPct);
  v("kills", r.Kills);
  v("cures", r.Cures);
  v("class", r.Class, core::Omit::kEmpty);
  v("archetype", r.Archetype, core::Omit::kEmpty);
  v("alias", r.Alias, core::Omit::kEmpty);
}

// MeterView is the meter of one fight.
struct MeterView {
  std::string Title;
  std::string Zone;
  std::string Duration;  // "m:ss" of the length (minutes not folded into hours)
  double DurationSec = 0;
  std::string RaidDamage;  // the allies' damage, the game's number form
  std::string RaidDPS;
  std::string RaidHeal;
  bool IsActive = false;
  std::string URL;              // the fight's page, or empty
  std::vector<MeterRow> Rows;  // null in JSON when there is none
};

template <typename V, core::RecordOf<MeterView> R>
void JSONFields(V& v, R& r) {
  v("title", r.Title);
  v("zone", r.Zone);
  v("duration", r.Duration);
  v("durationSec", r.DurationSec);
  v("raidDamage", r.RaidDamage);
  v("raidDps", r.RaidDPS);
  v("raidHeal", r.RaidHeal);
  v("isActive", r.IsActive);
  v("url", r.URL);
  v("rows", r.Rows, core::Omit::kNullWhenEmpty);
}

// formatDuration gives seconds as "%d:%02d" of the value rounded to whole
// seconds (59.5: "1:00"; 3725: "62:05"). Templates call it as "dur".
std::string formatDuration(double seconds);

// meterLength is a fight's length in seconds: its Duration, or, while it
// runs, the wall-clock time since its start when that is longer but less
// than 30 s longer (the last event may lag the clock a little, while a
// fight long idle should not keep growing).
double meterLength(const models::Encounter& fight, bool active, core::Time now);

// NewMeterView builds the meter of a fight: one row per ally with damage or
// healing, most damage first (equal damage by name, so the table does not
// shuffle between updates). The class learner and the stage names may be
// absent.
MeterView NewMeterView(const models::Encounter& fight, bool active, std::string url, classes::Learner learner,
                       classes::StageNames names, core::Time now);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_METER_H_
