#include "timeline/same_triggers.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/duration.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "timeline/dump.h"

namespace vantorel::timeline {

namespace {

bool isTrigger(const Alert& a) { return a.Kind == AlertKind::kOn && a.On && !a.When; }

// Two class lists overlap when either is empty or they share a word.
bool classesOverlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return true;
  return std::ranges::any_of(a, [&](const std::string& x) {
    return std::ranges::any_of(b, [&](const std::string& y) { return core::EqualFold(x, y); });
  });
}

// Zone tags overlap when either set has none or two have the same words;
// stages are not compared.
bool zoneTagsOverlap(const std::vector<ZoneTag>& a, const std::vector<ZoneTag>& b) {
  if (a.empty() || b.empty()) return true;
  return std::ranges::any_of(a, [&](const ZoneTag& x) {
    return std::ranges::any_of(b, [&](const ZoneTag& y) { return x.Words == y.Words; });
  });
}

bool tagsOverlap(const Tags& a, const Tags& b) {
  return zoneTagsOverlap(a.Zones, b.Zones) && classesOverlap(a.Classes, b.Classes);
}

bool zonesOverlap(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return true;
  const std::string x = core::ToLowerText(a);
  const std::string y = core::ToLowerText(b);
  return x.find(y) != std::string::npos || y.find(x) != std::string::npos;
}

// runsFreely: a block that always runs, runs in every fight or has no
// start of its own overlaps any start.
bool runsFreely(const Timeline& t) { return t.Always || t.Fight || !t.Start; }

// placesOverlap reports whether two trigger lines' zones, classes and tags
// let them both run.
bool placesOverlap(const TriggerRef& x, const TriggerRef& y) {
  const Timeline& a = *x.block;
  const Timeline& b = *y.block;
  return zonesOverlap(a.Zone, b.Zone) && classesOverlap(a.Class, b.Class) && tagsOverlap(a.Tags, b.Tags) &&
         tagsOverlap(x.alert->Tags, y.alert->Tags);
}

// overlap reports whether two trigger lines can both be live at once.
bool overlap(const TriggerRef& x, const TriggerRef& y) {
  const Timeline& a = *x.block;
  const Timeline& b = *y.block;
  if (!placesOverlap(x, y)) return false;
  return &a == &b || runsFreely(a) || runsFreely(b) || internal::matcherSig(a.Start) == internal::matcherSig(b.Start);
}

}  // namespace

namespace internal {

std::string foldSig(std::string_view sig) {
  std::string out;
  out.reserve(sig.size());
  char32_t prev = 0;
  while (!sig.empty()) {
    const core::utf8::Decoded d = core::utf8::DecodeRune(sig);
    const std::string_view piece = sig.substr(0, d.size);
    out += prev == U'\\' ? std::string(piece) : core::ToLowerText(piece);
    prev = d.rune;
    sig.remove_prefix(d.size);
  }
  return out;
}

std::string reactionKey(const Alert& a) { return foldSig(matcherSig(a.On)) + "|" + condsText(a.If); }

std::string effectKey(const Alert& a) {
  std::vector<std::string> actions;
  actions.reserve(a.Actions.size());
  for (const Action& act : a.Actions) actions.push_back(actionText(act));
  std::string timer;
  if (a.timer != nullptr && !a.timer->Entries.empty()) {
    timer = core::DurationText(a.timer->Entries.front().At);
  } else if (!a.Timer.empty()) {
    timer = "?";
  }
  return fmt::format("tts={} bar={} for={} color={} card={} sound={} do={} timer={}",
                     core::Quote(core::TrimSpace(a.TTS)), core::Quote(core::TrimSpace(a.Bar)),
                     core::DurationText(a.BarFor), core::Quote(a.Color), core::Quote(core::ToLowerText(a.Card)),
                     core::Quote(a.Sound), textsText(actions), timer);
}

}  // namespace internal

std::pair<bool, bool> TriggerRef::SameAs(const TriggerRef& other) const {
  if (alert == other.alert) return {false, false};
  if (internal::reactionKey(*alert) != internal::reactionKey(*other.alert)) return {false, false};
  if (!overlap(*this, other)) return {false, false};
  return {true, internal::effectKey(*alert) == internal::effectKey(*other.alert)};
}

std::vector<TriggerRef> TriggerRefs(std::string_view file, const Guide* guide, const Timelines& blocks) {
  // Where each block and each item's alert stands in the guide.
  struct Place {
    std::string name;
    int64_t section = -1;
    int64_t item = -1;
  };
  std::unordered_map<const Timeline*, int64_t> sectionOf;
  std::unordered_map<const Alert*, Place> placeOf;
  if (guide != nullptr) {
    for (size_t i = 0; i < guide->Sections.size(); ++i) {
      const Section& s = guide->Sections[i];
      for (const auto& t : s.Timelines) sectionOf[t.get()] = static_cast<int64_t>(i);
      for (size_t j = 0; j < s.Triggers.size(); ++j) {
        for (const auto& a : s.Triggers[j].Alerts) {
          placeOf[a.get()] = Place{s.Triggers[j].Name, static_cast<int64_t>(i), static_cast<int64_t>(j)};
        }
      }
    }
  }
  std::vector<TriggerRef> out;
  for (const auto& block : blocks) {
    if (block->Timer) continue;
    for (const Alert& a : block->Alerts) {
      if (!isTrigger(a)) continue;
      TriggerRef r;
      r.File = file;
      r.Line = a.Line;
      r.Off = block->Off || a.Off;
      r.block = block;
      r.alert = &a;
      if (auto p = placeOf.find(&a); p != placeOf.end()) {
        r.Name = p->second.name;
        r.Section = p->second.section;
        r.Item = p->second.item;
      } else {
        r.Name = block->Name;
        auto s = sectionOf.find(block.get());
        r.Section = s == sectionOf.end() ? -1 : s->second;
      }
      out.push_back(std::move(r));
    }
  }
  return out;
}

namespace {

// Keyed is a reference with its keys worked out once.
struct Keyed {
  const TriggerRef* ref;
  std::string reaction;
  std::string effect;  // filled only where needed
  std::string start;   // "*" for a block that runs freely, else its start's signature
};

// overlapSig writes everything overlap reads of a reference from another
// block, each piece with its length, so that two references with equal
// signatures overlap exactly the same other references.
std::string overlapSig(const TriggerRef& r) {
  std::string out;
  const auto put = [&out](std::string_view piece) {
    out += std::to_string(piece.size());
    out += ':';
    out += piece;
  };
  const auto putTags = [&](const Tags& tags) {
    put(std::to_string(tags.Zones.size()));
    for (const ZoneTag& z : tags.Zones) {
      put(std::to_string(z.Words.size()));
      for (const std::string& w : z.Words) put(w);
    }
    put(std::to_string(tags.Classes.size()));
    for (const std::string& c : tags.Classes) put(core::ToLowerText(c));
  };
  const Timeline& b = *r.block;
  put(core::ToLowerText(b.Zone));
  put(std::to_string(b.Class.size()));
  for (const std::string& c : b.Class) put(core::ToLowerText(c));
  putTags(b.Tags);
  putTags(r.alert->Tags);
  put(runsFreely(b) ? std::string("*") : internal::matcherSig(b.Start));
  return out;
}

}  // namespace

std::vector<Same> SameTriggers(const std::vector<TriggerRef>& refs) {
  // Equal reaction keys are found by hashing; only references with one key
  // are compared, each key, effect and start worked out once per
  // reference, and each lists at most kSameOthers others, so that a guide
  // of many equal triggers never lists every pair.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<Keyed>> groups;
  for (const TriggerRef& r : refs) {
    if (r.Off) continue;
    std::string key = internal::reactionKey(*r.alert);
    auto [it, added] = groups.try_emplace(key);
    if (added) order.push_back(key);
    it->second.push_back(Keyed{&r, std::move(key), {}, {}});
  }
  std::vector<Same> out;
  for (const std::string& key : order) {
    auto& group = groups[key];
    if (group.size() < 2) continue;
    for (Keyed& k : group) {
      k.effect = internal::effectKey(*k.ref->alert);
      k.start = runsFreely(*k.ref->block) ? std::string("*") : internal::matcherSig(k.ref->block->Start);
    }
    for (const Keyed& x : group) {
      size_t listed = 0;
      for (const Keyed& y : group) {
        if (listed == kSameOthers) break;
        if (x.ref == y.ref || x.ref->block == y.ref->block || x.ref->alert == y.ref->alert) continue;
        if (!placesOverlap(*x.ref, *y.ref)) continue;
        if (x.start != "*" && y.start != "*" && x.start != y.start) continue;
        Same s;
        static_cast<TriggerRef&>(s) = *x.ref;
        s.Other = *y.ref;
        s.Exact = x.effect == y.effect;
        out.push_back(std::move(s));
        ++listed;
      }
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> SameElsewhere(const std::vector<TriggerRef>& mine,
                                                               const std::vector<TriggerRef>& others) {
  // The other files' references by reaction key, each (file, overlap)
  // kind once: a guide of many equal sections costs what one would.
  std::unordered_map<std::string, std::vector<const TriggerRef*>> byKey;
  {
    std::unordered_map<std::string, std::set<std::string>> seen;
    for (const TriggerRef& r : others) {
      if (r.Off) continue;
      std::string key = internal::reactionKey(*r.alert);
      std::string kind = r.File;
      kind += '\0';
      kind += overlapSig(r);
      if (!seen[key].insert(std::move(kind)).second) continue;
      byKey[std::move(key)].push_back(&r);
    }
  }
  std::vector<std::pair<std::string, std::string>> out;
  std::set<std::pair<std::string, std::string>> listed;
  std::unordered_map<std::string, std::vector<const TriggerRef*>> mineByKey;
  std::vector<std::string> order;
  {
    std::unordered_map<std::string, std::set<std::string>> seen;
    for (const TriggerRef& r : mine) {
      if (r.Off) continue;
      std::string key = internal::reactionKey(*r.alert);
      if (!byKey.contains(key)) continue;
      std::string kind = r.Name;
      kind += '\0';
      kind += overlapSig(r);
      if (!seen[key].insert(std::move(kind)).second) continue;
      auto [it, added] = mineByKey.try_emplace(key);
      if (added) order.push_back(key);
      it->second.push_back(&r);
    }
  }
  for (const std::string& key : order) {
    const std::vector<const TriggerRef*>& theirs = byKey[key];
    for (const TriggerRef* x : mineByKey[key]) {
      for (const TriggerRef* y : theirs) {
        if (x->block == y->block || x->alert == y->alert || listed.contains({x->Name, y->File})) continue;
        if (!overlap(*x, *y)) continue;
        listed.insert({x->Name, y->File});
        out.emplace_back(x->Name, y->File);
      }
    }
  }
  return out;
}

Index NewIndex(const std::vector<TriggerRef>& refs) {
  Index idx;
  for (const TriggerRef& r : refs) idx.byKey_[internal::reactionKey(*r.alert)].push_back(r);
  return idx;
}

std::pair<TriggerRef, bool> Index::Has(const TriggerRef& r) const {
  auto it = byKey_.find(internal::reactionKey(*r.alert));
  if (it != byKey_.end()) {
    for (const TriggerRef& m : it->second) {
      if (r.SameAs(m).first) return {m, true};
    }
  }
  return {TriggerRef{}, false};
}

}  // namespace vantorel::timeline
