/*
 * Keeps a list of offers in memory under one mutex and mirrors it to a JSON file. The file is read
 * once, at construction; after that Queue, Mark and DropDamaged change memory only and need a
 * later Save, while Remove and Drop write the file themselves. The list stays in order of entry,
 * which decides what the cap pushes out. Callers get copies, so nothing they hold points into the
 * list once the lock is released.
 */
#include "triggers/inbox.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/json_record.h"
#include "core/strings.h"
#include "triggers/act_xml.h"
#include "triggers/chat_share.h"

namespace vantorel::triggers {

namespace {

// The inbox keeps at most this many offers; the first that entered go.
constexpr size_t kMaxOffers = 100;

// sameOffer: the incoming offer is one more arrival of the offer o.
bool sameOffer(const Offer& o, const Offer& incoming) {
  if (!core::EqualFold(o.From, incoming.From)) return false;
  // The name plays no part in whether triggers match here beyond what SameAlert compares.
  if (incoming.Trigger) return o.Trigger && SameAlert(*o.Trigger, *incoming.Trigger);
  // Guides with an empty share id match nothing, so each of them becomes an offer of its own.
  return incoming.Guide && o.Guide && !incoming.Guide->ShareID.empty() && o.Guide->ShareID == incoming.Guide->ShareID;
}

// A note that is set but empty still overwrites the old one; only an unset one leaves it.
void apply(Offer& o, const Inbox::Filing& filing) {
  if (filing.held) o.Held = *filing.held;
  if (filing.note) o.Note = *filing.note;
}

}  // namespace

std::string Offer::Name() const {
  if (Guide) return Guide->Title;
  if (Trigger) return Trigger->Name;
  return "";
}

std::string Offer::Zone() const {
  if (Guide) return Guide->Zone;
  if (Trigger) return Trigger->Category;
  return "";
}

Inbox::Inbox(std::string_view triggersFile, const core::Clock& wall)
    : path_((std::filesystem::path(triggersFile).parent_path() / "trigger_inbox.json").string()), wall_(wall) {
  load();
}

void Inbox::load() {
  auto text = core::ReadFile(path_);
  if (!text) return;
  auto doc = core::ParseJSON(*text);
  if (!doc || !doc->Root().IsList()) return;
  const core::JSONNode list = doc->Root();
  // Offers are gathered apart and swapped in at the end, so a bad entry late in the list also
  // discards the good ones before it.
  std::vector<Offer> read;
  for (size_t i = 0; i < list.Size(); ++i) {
    const core::JSONNode item = list.Item(i);
    if (item.IsNull()) continue;
    Offer o;
    // A file that isn't a list of offers leaves the inbox empty, as an
    // unreadable one does.
    if (!item.IsObject() || !core::DecodeJSON(item, o)) return;
    // An entry with neither a trigger nor a guide is skipped alone, without spoiling the rest.
    if (!o.Trigger && !o.Guide) continue;
    read.push_back(std::move(o));
  }
  std::lock_guard lock(mu_);
  offers_ = std::move(read);
}

// A repeat updates the matching offer in place and returns its existing id, so its position in the
// list doesn't change.
std::string Inbox::Queue(Offer offer, const Filing& filing) {
  std::lock_guard lock(mu_);
  for (Offer& o : offers_) {
    if (!sameOffer(o, offer)) continue;
    if (offer.Trigger) {
      // sameOffer has made sure that both sides carry the same kind, so the guide can be read
      // below when there is no trigger.
      ++o.Count;
    } else if (offer.Guide->Damaged.empty()) {
      // A sound guide replaces a damaged one and counting restarts at 1. A damaged arrival changes
      // neither text nor count, though the received time still moves.
      if (!o.Guide->Damaged.empty()) {
        o.Guide = std::move(offer.Guide);
        o.Count = 1;
      } else {
        ++o.Count;
      }
    }
    o.ReceivedAt = offer.ReceivedAt;
    apply(o, filing);
    return o.ID;
  }
  offer.Count = 1;
  if (offer.Trigger) offer.XML = offer.Trigger->XML.empty() ? ExportACTXML(*offer.Trigger) : offer.Trigger->XML;
  // With the clock at 1741205000 seconds and an empty inbox the number is 1741205000000000000;
  // with one offer held it ends in 001.
  offer.ID = fmt::format("offer_{}", wall_.Now().UnixNano() + static_cast<int64_t>(offers_.size()));
  apply(offer, filing);
  // Copied first, because the offer is moved into the list before the return.
  std::string id = offer.ID;
  offers_.push_back(std::move(offer));
  // With 101 offers one goes from the front; a longer list read from the file is cut to the cap
  // here too.
  if (offers_.size() > kMaxOffers) offers_.erase(offers_.begin(), offers_.end() - kMaxOffers);
  return id;
}

void Inbox::DropDamaged(std::string_view sender, std::string_view shareID) {
  // Without this, an empty id would match every damaged guide of the sender that has none.
  if (shareID.empty()) return;
  std::lock_guard lock(mu_);
  std::erase_if(offers_, [&](const Offer& o) {
    return o.Guide && !o.Guide->Damaged.empty() && o.Guide->ShareID == shareID && core::EqualFold(o.From, sender);
  });
}

bool Inbox::Mark(std::string_view id, const Filing& filing) {
  std::lock_guard lock(mu_);
  bool found = false;
  for (Offer& o : offers_) {
    if (o.ID != id) continue;
    apply(o, filing);
    found = true;
  }
  return found;
}

core::Status Inbox::Save() {
  std::lock_guard lock(mu_);
  return saveLocked();
}

// The caller must hold mu_. The mutex isn't recursive, so Remove and Drop call this and not Save.
core::Status Inbox::saveLocked() {
  if (offers_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    // A file that is already gone counts as removed.
    if (ec && ec != std::errc::no_such_file_or_directory) return core::Fail(fmt::format("{}: {}", path_, ec.message()));
    return {};
  }
  core::JSONWriter w(core::JSONStyle::Indent("  "));
  core::EncodeJSON(w, offers_);
  return atomicfile::WriteFile(path_, w.Take(), 0644);
}

std::vector<Offer> Inbox::Offers() {
  std::vector<Offer> out;
  {
    std::lock_guard lock(mu_);
    out = offers_;
  }
  // Sorting works on the copy, outside the lock, and is stable so that equal times keep their
  // order of entry.
  std::stable_sort(out.begin(), out.end(),
                   [](const Offer& a, const Offer& b) { return a.ReceivedAt.UnixNano() > b.ReceivedAt.UnixNano(); });
  return out;
}

std::vector<Offer> Inbox::Held() {
  std::vector<Offer> out;
  std::lock_guard lock(mu_);
  std::copy_if(offers_.begin(), offers_.end(), std::back_inserter(out), [](const Offer& o) { return o.Held; });
  return out;
}

int Inbox::Count() {
  std::lock_guard lock(mu_);
  return static_cast<int>(offers_.size());
}

std::optional<Offer> Inbox::Find(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.ID == id; });
  if (it == offers_.end()) return std::nullopt;
  return *it;
}

core::Status Inbox::Remove(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(offers_.begin(), offers_.end(), [&](const Offer& o) { return o.ID == id; });
  if (it == offers_.end()) return core::Fail("offer not found");
  offers_.erase(it);
  // The offer has left memory by now, so a failed save returns its error but doesn't bring the
  // offer back.
  return saveLocked();
}

core::Status Inbox::Drop(std::string_view id) {
  std::lock_guard lock(mu_);
  std::erase_if(offers_, [&](const Offer& o) { return o.ID == id; });
  // Saves even when nothing matched, which also writes out earlier unsaved changes.
  return saveLocked();
}

std::vector<std::string> Inbox::OffersFrom(std::string_view sender) {
  std::vector<std::string> ids;
  std::lock_guard lock(mu_);
  for (const Offer& o : offers_) {
    if (core::EqualFold(o.From, sender)) ids.push_back(o.ID);
  }
  return ids;
}

}  // namespace vantorel::triggers
