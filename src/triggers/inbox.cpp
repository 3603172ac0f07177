// The offers inbox: shared triggers and guides that wait for the player,
// kept in "trigger_inbox.json" beside the trigger file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "core/file.h"
#include "core/json_record.h"
#include "core/strings.h"
#include "triggers/act_xml.h"
#include "triggers/engine.h"

namespace vantorel::triggers {

namespace {

// The inbox keeps at most this many offers; the first that entered go.
constexpr size_t kMaxOffers = 100;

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

std::string Engine::inboxPath() const {
  return (std::filesystem::path(filePath_).parent_path() / "trigger_inbox.json").string();
}

std::string Engine::queueLocked(const Trigger& trigger, const ChatShare& share) {
  for (Offer& o : inbox_) {
    if (o.Trigger && core::EqualFold(o.From, share.From) && SameAlert(*o.Trigger, trigger)) {
      ++o.Count;
      o.ReceivedAt = share.At;
      return o.ID;
    }
  }
  Offer o;
  o.From = share.From;
  o.Channel = share.Channel;
  o.ReceivedAt = share.At;
  o.Count = 1;
  o.Trigger = trigger;
  o.XML = trigger.XML.empty() ? ExportACTXML(trigger) : trigger.XML;
  return appendOfferLocked(std::move(o));
}

std::string Engine::appendOfferLocked(Offer offer) {
  offer.ID = fmt::format("offer_{}", wall_.Now().UnixNano() + static_cast<int64_t>(inbox_.size()));
  std::string id = offer.ID;
  inbox_.push_back(std::move(offer));
  if (inbox_.size() > kMaxOffers) inbox_.erase(inbox_.begin(), inbox_.end() - kMaxOffers);
  return id;
}

void Engine::loadInboxLocked() {
  inbox_.clear();
  auto text = core::ReadFile(inboxPath());
  if (!text) return;
  auto doc = core::ParseJSON(*text);
  if (!doc || !doc->Root().IsList()) return;
  const core::JSONNode list = doc->Root();
  std::vector<Offer> read;
  for (size_t i = 0; i < list.Size(); ++i) {
    const core::JSONNode item = list.Item(i);
    if (item.IsNull()) continue;
    Offer o;
    // A file that isn't a list of offers leaves the inbox empty, as an
    // unreadable one does.
    if (!item.IsObject() || !core::DecodeJSON(item, o)) return;
    if (!o.Trigger && !o.Guide) continue;
    read.push_back(std::move(o));
  }
  inbox_ = std::move(read);
}

core::Status Engine::saveInboxLocked() {
  const std::string path = inboxPath();
  if (inbox_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return core::Fail(fmt::format("{}: {}", path, ec.message()));
    return {};
  }
  core::JSONWriter w(core::JSONStyle::Indent("  "));
  core::EncodeJSON(w, inbox_);
  return atomicfile::WriteFile(path, w.Take(), 0644);
}

std::vector<Offer> Engine::Inbox() {
  std::vector<Offer> out;
  {
    std::shared_lock lock(mu_);
    out = inbox_;
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Offer& a, const Offer& b) { return a.ReceivedAt.UnixNano() > b.ReceivedAt.UnixNano(); });
  return out;
}

int Engine::InboxCount() {
  std::shared_lock lock(mu_);
  return static_cast<int>(inbox_.size());
}

core::Status Engine::RejectOffer(std::string_view id) {
  std::unique_lock lock(mu_);
  auto it = std::find_if(inbox_.begin(), inbox_.end(), [&](const Offer& o) { return o.ID == id; });
  if (it == inbox_.end()) return core::Fail("offer not found");
  inbox_.erase(it);
  return saveInboxLocked();
}

std::vector<std::string> Engine::OffersFrom(std::string_view sender) {
  std::vector<std::string> ids;
  std::shared_lock lock(mu_);
  for (const Offer& o : inbox_) {
    if (core::EqualFold(o.From, sender)) ids.push_back(o.ID);
  }
  return ids;
}

}  // namespace vantorel::triggers
