#ifndef VANTOREL_TRIGGERS_RECORDS_H_
#define VANTOREL_TRIGGERS_RECORDS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "core/json_record.h"
#include "core/time.h"
#include "timeline/guide.h"
#include "timeline/lint.h"
#include "timeline/same_triggers.h"
#include "timers/manager.h"

// What the live-alerting engine exchanges with the rest of the program: an
// info-bar message, a fired alert and the outcome of a chat share (each
// one's JSON form is the data of a dashboard message), and the records its
// guide, inbox and settings operations take and give.
namespace vantorel::triggers {

// BarMessage is one info-bar message.
struct BarMessage {
  std::string Text;
  double Seconds = 0;      // how long it shows
  std::string Color;       // text colour
  std::string Background;
  std::string Card;        // a Live page card name; empty for the info bar
};

template <typename V, core::RecordOf<BarMessage> R>
void JSONFields(V& v, R& r) {
  v("text", r.Text);
  v("seconds", r.Seconds);
  v("color", r.Color, core::Omit::kEmpty);
  v("background", r.Background, core::Omit::kEmpty);
  v("card", r.Card, core::Omit::kEmpty);
}

// AlertEvent is what a firing trigger or timeline reports; a cancel stops
// what an earlier alert started.
struct AlertEvent {
  std::string TriggerID;
  std::string TriggerName;
  std::string Category;
  std::string TTS;    // the text to speak, or empty
  std::string Sound;  // an alert sound name, or empty
  double TimerDuration = 0;
  double TimerWarning = 0;
  std::string TimerWarningTTS;
  std::string TimerColor;
  double TimerLinger = 0;
  bool TimerPerTarget = false;
  std::string TimerWarningSound;
  core::Time Timestamp;
  bool IsCancel = false;
  std::optional<BarMessage> Bar;
  bool HasTimer = false;
  std::string RawLine;
};

template <typename V, core::RecordOf<AlertEvent> R>
void JSONFields(V& v, R& r) {
  v("triggerId", r.TriggerID);
  v("triggerName", r.TriggerName);
  v("category", r.Category);
  v("tts", r.TTS);
  v("sound", r.Sound);
  v("timerDuration", r.TimerDuration);
  v("timerWarning", r.TimerWarning);
  v("timerWarningTts", r.TimerWarningTTS);
  v("timerColor", r.TimerColor, core::Omit::kEmpty);
  v("timerLinger", r.TimerLinger, core::Omit::kEmpty);
  v("timerPerTarget", r.TimerPerTarget, core::Omit::kEmpty);
  v("timerWarningSound", r.TimerWarningSound, core::Omit::kEmpty);
  v("timestamp", r.Timestamp);
  v("isCancel", r.IsCancel);
  v("bar", r.Bar, core::Omit::kEmpty);
  v("hasTimer", r.HasTimer, core::Omit::kEmpty);
  v("rawLine", r.RawLine);
}

// ShareOutcome is what became of a chat share: one of the texts below.
using ShareOutcome = std::string;

// The outcomes of a chat share.
inline constexpr std::string_view kShareQueued = "queued";
inline constexpr std::string_view kShareHeld = "held";
inline constexpr std::string_view kShareDuplicate = "duplicate";
inline constexpr std::string_view kShareAdded = "added";
inline constexpr std::string_view kShareUpdated = "updated";
inline constexpr std::string_view kShareDamaged = "damaged";

// ShareEvent is one outcome of a trigger or guide shared through chat.
struct ShareEvent {
  ShareOutcome Outcome;
  std::string From;
  std::string Channel;
  std::string Name;
  std::string Zone;
  std::string OfferID;
  bool Guide = false;  // a whole guide rather than one trigger
};

template <typename V, core::RecordOf<ShareEvent> R>
void JSONFields(V& v, R& r) {
  v("outcome", r.Outcome);
  v("from", r.From);
  v("channel", r.Channel);
  v("name", r.Name);
  v("zone", r.Zone);
  v("offerId", r.OfferID, core::Omit::kEmpty);
  v("guide", r.Guide, core::Omit::kEmpty);
}

// ClassSource says where the player's class came from: "you" (set on the
// dashboard), "remembered" (from the settings), "spells" (learned in a
// fight) or "who" (a roster line).
using ClassSource = std::string;

// ClassInfo is the player's class and where it came from; both empty when
// unknown.
struct ClassInfo {
  std::string Class;
  ClassSource Source;
  bool operator==(const ClassInfo&) const = default;
};

// BossPlace is where a zone's boss has its section; both empty when it has
// none.
struct BossPlace {
  std::string File;
  std::string Section;
};

// BossAdd is where a boss's section of a zone guide is.
struct BossAdd {
  std::string File;     // the guide file, relative to the guides folder
  std::string Section;  // the section's name
  bool Added = false;   // the section was made just now
};

// TimelineFile is one guide file as last loaded. The guide and the blocks
// are shared with the engine and never changed.
struct TimelineFile {
  std::string Name;                    // its slash path inside the guides folder
  std::vector<std::string> Timelines;  // the names of its timeline blocks
  std::string Err;                     // why it did not load; empty when it did
  std::shared_ptr<const timeline::Guide> Guide;  // none for a ".timeline" file or one that failed
  std::vector<std::shared_ptr<const timeline::Timeline>> Blocks;  // empty when Err is set
  std::vector<timeline::Finding> Lint;  // the checker's findings; only for a file that loaded
  // Pairs of triggers that react alike, listed in the file of the pair's
  // first trigger.
  std::vector<timeline::Same> Same;
};

// Trigger is the flat trigger record in which triggers arrive from the
// older trigger file, ACT XML and chat, wait in the inbox and fill the
// trigger builder's form. Lengths of time are seconds.
struct Trigger {
  std::string ID;
  std::string Name;
  std::string Pattern;   // the regular expression as the player typed it; empty for ability triggers
  std::string TTS;       // spoken when it fires; may name captures as ${name} or $name
  std::string Sound;     // "chime", "siren", "ping", "alarm"; "none" or empty for no tone
  std::string Category;  // the zone or category it is filed under
  bool ZoneRestricted = false;
  bool Enabled = false;
  std::string TimerName;  // empty: the trigger's name
  double TimerDuration = 0;  // 0 or less: no timer
  double TimerWarning = 0;
  std::string TimerWarningTTS;
  std::string CancelPattern;
  std::string StartOn;  // "", "emote", "chat", "ability" or "hit"
  std::string Ability;
  std::string AbilityBy;  // "", "me" or "list"
  std::vector<std::string> AbilityPlayers;
  std::string AbilityTarget;
  std::string Mob;
  std::string MobState;  // "alive", or anything for "in the fight"
  std::string TimerColor;
  double TimerLinger = 0;
  std::string TimerRestart;  // "keep" or anything for "start over"
  bool TimerPerTarget = false;
  std::string TimerDisplay;       // "", "hud" or "strip"
  std::string TimerWarningSound;  // a tone name, "none" or empty
  std::string BarText;
  double BarSeconds = 0;
  std::string BarColor;
  std::string BarBackground;
  std::string BarCard;  // a Live page card that takes the text instead of the info bar
  std::string SharedBy;
  core::Time SharedAt;
  std::string Source;  // the import or subscription it came from when not shared
  std::string XML;     // the ACT XML it was read from; never stored

  // Clone is the record's own copy, the players list and XML included:
  // callers change the copy and leave this one as it was.
  Trigger Clone() const { return *this; }

  // Key is the trigger's identity for "the same trigger": "ability:" and
  // the ability in lower case for an ability trigger, else the pattern as
  // written; then a NUL; then the category cleaned and lower-cased.
  std::string Key() const;

  // ACTXML is ExportACTXML of the record.
  std::string ACTXML() const;
};

// The trigger file's form: the first thirteen keys are always written,
// "sharedAt" too (the zero time when unset), the rest only when set.
template <typename V, core::RecordOf<Trigger> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID);
  v("name", r.Name);
  v("pattern", r.Pattern);
  v("tts", r.TTS);
  v("sound", r.Sound);
  v("category", r.Category);
  v("zoneRestricted", r.ZoneRestricted);
  v("enabled", r.Enabled);
  v("timerName", r.TimerName);
  v("timerDuration", r.TimerDuration);
  v("timerWarning", r.TimerWarning);
  v("timerWarningTts", r.TimerWarningTTS);
  v("cancelPattern", r.CancelPattern);
  v("startOn", r.StartOn, core::Omit::kEmpty);
  v("ability", r.Ability, core::Omit::kEmpty);
  v("abilityBy", r.AbilityBy, core::Omit::kEmpty);
  v("abilityPlayers", r.AbilityPlayers, core::Omit::kEmpty);
  v("abilityTarget", r.AbilityTarget, core::Omit::kEmpty);
  v("mob", r.Mob, core::Omit::kEmpty);
  v("mobState", r.MobState, core::Omit::kEmpty);
  v("timerColor", r.TimerColor, core::Omit::kEmpty);
  v("timerLinger", r.TimerLinger, core::Omit::kEmpty);
  v("timerRestart", r.TimerRestart, core::Omit::kEmpty);
  v("timerPerTarget", r.TimerPerTarget, core::Omit::kEmpty);
  v("timerDisplay", r.TimerDisplay, core::Omit::kEmpty);
  v("timerWarningSound", r.TimerWarningSound, core::Omit::kEmpty);
  v("barText", r.BarText, core::Omit::kEmpty);
  v("barSeconds", r.BarSeconds, core::Omit::kEmpty);
  v("barColor", r.BarColor, core::Omit::kEmpty);
  v("barBackground", r.BarBackground, core::Omit::kEmpty);
  v("barCard", r.BarCard, core::Omit::kEmpty);
  v("sharedBy", r.SharedBy, core::Omit::kEmpty);
  v("sharedAt", r.SharedAt);
  v("source", r.Source, core::Omit::kEmpty);
}

// timerSpec is how the trigger's timer starts, named name; the warning
// words go through filter when one is given.
timers::Spec timerSpec(const Trigger& t, std::string_view name,
                       const std::function<std::string(std::string_view)>& filter = nullptr);

// GuideOffer is the guide an offer holds.
struct GuideOffer {
  std::string ShareID;  // the id the share lines carry
  std::string Title;
  std::string Zone;
  std::string Text;     // the whole guide
  std::string Damaged;  // why the guide is not usable
};

template <typename V, core::RecordOf<GuideOffer> R>
void JSONFields(V& v, R& r) {
  v("shareId", r.ShareID);
  v("title", r.Title);
  v("zone", r.Zone, core::Omit::kEmpty);
  v("text", r.Text, core::Omit::kEmpty);
  v("damaged", r.Damaged, core::Omit::kEmpty);
}

// Offer is one entry of the inbox of shared triggers and guides: it holds
// a trigger or a guide, never neither.
struct Offer {
  std::string ID;  // "offer_" and a number
  std::string From;  // the sender
  std::string Channel;
  core::Time ReceivedAt;  // when the share last arrived, by its line's time
  int64_t Count = 0;      // how many times the same share arrived
  std::optional<triggers::Trigger> Trigger;
  std::optional<GuideOffer> Guide;
  std::string Note;  // a line for the player
  std::string XML;   // the shared ACT XML of a trigger
  bool Held = false;  // a trusted share waiting for the fight to end

  // Name and Zone: the guide's title and zone, or the trigger's name and
  // category.
  std::string Name() const;
  std::string Zone() const;
};

template <typename V, core::RecordOf<Offer> R>
void JSONFields(V& v, R& r) {
  v("id", r.ID);
  v("from", r.From);
  v("channel", r.Channel);
  v("receivedAt", r.ReceivedAt);
  v("count", r.Count);
  v("trigger", r.Trigger, core::Omit::kEmpty);
  v("guide", r.Guide, core::Omit::kEmpty);
  v("note", r.Note, core::Omit::kEmpty);
  v("xml", r.XML, core::Omit::kEmpty);
  v("held", r.Held, core::Omit::kEmpty);
}

// The chat-share and quick-timer settings; the settings file keeps them.
using ShareSettings = config::ShareSettings;
using QuickTimerSettings = config::QuickTimerSettings;

// SoundChoices are the alert sounds a trigger may name, in the order the
// forms offer them; the first means no sound.
std::span<const std::string_view> SoundChoices();

// CleanZoneName takes the colour and link codes, one leading "#" and the
// white space around it off a zone or category name.
std::string CleanZoneName(std::string_view name);

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_RECORDS_H_
