/*
 * Adapts a shared trigger engine to the interface the dashboard calls. DashboardTriggers wraps the
 * engine in a Face and returns it as that interface; from then on each override makes one engine
 * call with the arguments it was given. Results of a shared type go back untouched, while pairs
 * and the engine's own structs are unpacked and moved into the interface's result types. The face
 * caches nothing and takes no lock, so the order of calls and their use from several threads are
 * subject to the engine's own rules.
 */
#include "app/triggers_face.h"

#include <utility>

namespace vantorel::app {
namespace {

using triggers::Trigger;

class Face final : public web::Triggers {
 public:
  // The engine must not be null: it is not checked here, and every method goes through the
  // pointer.
  explicit Face(std::shared_ptr<triggers::Engine> e) : e_(std::move(e)) {}

  core::Result<triggers::ShareOutcome> AcceptOffer(std::string_view id) override { return e_->AcceptOffer(id); }
  core::Result<triggers::BossAdd> AddBossSection(std::string_view zone, const std::vector<std::string>& mobs) override {
    return e_->AddBossSection(zone, mobs);
  }
  ImportAdded AddToImportGuide(std::string_view file, std::string_view source, std::string_view note,
                               const std::vector<Trigger>& list) override {
    // Counts, notes and error arrive in one struct rather than a core::Result, so a caller has to
    // look at the error itself, whatever the counts say. The struct is a local, which lets its
    // notes and error be moved out.
    triggers::Engine::Added a = e_->AddToImportGuide(file, source, note, list);
    return ImportAdded{a.Count, a.AlreadyThere, std::move(a.Notes), std::move(a.Err)};
  }
  void AlsoOnBar(BarListener fn) override { e_->AlsoOnBar(std::move(fn)); }
  BossPlace BossSection(std::string_view zone, const std::vector<std::string>& mobs) override {
    // The returned parts are matched by position, both in the binding and in BossPlace, so a
    // change of order on either side has to be followed here. The moves are spelled out because
    // structured bindings are not moved from implicitly inside the braces.
    auto [file, section] = e_->BossSection(zone, mobs);
    return BossPlace{std::move(file), std::move(section)};
  }
  core::Status DeleteTimelineFile(std::string_view name) override { return e_->DeleteTimelineFile(name); }
  core::Result<triggers::GuidePlan> GuideOfferPlan(std::string_view id) override { return e_->GuideOfferPlan(id); }
  core::Result<std::vector<std::string>> GuideShareLines(std::string_view file, std::string_view to) override {
    return e_->GuideShareLines(file, to);
  }
  ImportHas ImportGuideHas(std::string_view file, const std::vector<Trigger>& list) override {
    auto [there, twice] = e_->ImportGuideHas(file, list);
    return ImportHas{there, twice};
  }
  std::vector<triggers::RefreshedTrigger> ImportsToRefresh() override { return e_->ImportsToRefresh(); }
  std::vector<triggers::Offer> Inbox() override { return e_->Inbox(); }
  int InboxCount() override { return e_->InboxCount(); }
  core::Status MoveNoticed() override { return e_->MoveNoticed(); }
  bool Moved() override { return e_->Moved(); }
  core::Status NewTimelineFile(std::string_view name, std::string_view text) override {
    return e_->NewTimelineFile(name, text);
  }
  core::Status NewTimelineFolder(std::string_view name) override { return e_->NewTimelineFolder(name); }
  std::vector<std::string> OffersFrom(std::string_view sender) override { return e_->OffersFrom(sender); }
  triggers::QuickTimerSettings QuickTimers() override { return e_->QuickTimers(); }
  Refreshed RefreshImports() override {
    // The list and the error travel side by side, so a list can still reach the caller when the
    // error is set.
    auto [list, err] = e_->RefreshImports();
    return Refreshed{std::move(list), std::move(err)};
  }
  core::Status RejectOffer(std::string_view id) override { return e_->RejectOffer(id); }
  std::vector<triggers::TimelineFile> ReloadTimelines() override { return e_->ReloadTimelines(); }
  core::Status RenameTimelineFile(std::string_view from, std::string_view to) override {
    return e_->RenameTimelineFile(from, to);
  }
  core::Status SaveTimelineFile(std::string_view name, std::string_view text) override {
    return e_->SaveTimelineFile(name, text);
  }
  // This setter and the other SetOn methods below move the listener straight into the engine. The
  // face keeps no copy and its destructor unregisters nothing, so whatever a listener captures
  // must not rely on the face's lifetime.
  void SetOnClass(ClassListener fn) override { e_->SetOnClass(std::move(fn)); }
  void SetOnFire(FireListener fn) override { e_->SetOnFire(std::move(fn)); }
  void SetOnFolderReload(ReloadListener fn) override { e_->SetOnFolderReload(std::move(fn)); }
  void SetOnShare(ShareListener fn) override { e_->SetOnShare(std::move(fn)); }
  void SetOnTimelinesLoaded(LoadedListener fn) override { e_->SetOnTimelinesLoaded(std::move(fn)); }
  void SetQuickTimers(const triggers::QuickTimerSettings& s) override { e_->SetQuickTimers(s); }
  void SetShareSettings(const triggers::ShareSettings& s) override { e_->SetShareSettings(s); }
  core::Status SetYourClass(std::string_view who, std::string_view cls, const triggers::ClassSource& src) override {
    return e_->SetYourClass(who, cls, src);
  }
  // The one call whose name differs on the engine: GetShareSettings there, ShareSettings here.
  triggers::ShareSettings ShareSettings() override { return e_->GetShareSettings(); }
  std::optional<Trigger> SharedEarlier(const Trigger& t, std::string_view sender) override {
    return e_->SharedEarlier(t, sender);
  }
  void ShowBar(const triggers::BarMessage& m) override { e_->ShowBar(m); }
  void StartQuick(const triggers::QuickMessage& m) override { e_->StartQuick(m); }
  void TestTimer(const Trigger& t) override { e_->TestTimer(t); }
  core::Result<std::string> TimelineFileText(std::string_view name) override { return e_->TimelineFileText(name); }
  std::vector<triggers::TimelineFile> TimelineFiles() override { return e_->TimelineFiles(); }
  TimelineStates TimelineStatus(std::string_view zone) override {
    // Both parts are locals of this call, so moving them out leaves the engine's own state alone.
    auto [z, of] = e_->TimelineStatus(zone);
    return TimelineStates{std::move(z), std::move(of)};
  }
  std::string TimelinesDir() override { return e_->TimelinesDir(); }
  ClassInfo YourClass() override {
    auto [cls, source] = e_->YourClass();
    return ClassInfo{std::move(cls), std::move(source)};
  }

 private:
  // The const fixes the pointer, not the engine: a face stays with one engine for life but can
  // still call the methods that change it. Its share in the ownership keeps the engine alive for
  // as long as the face exists.
  const std::shared_ptr<triggers::Engine> e_;
};

}  // namespace

// The argument is taken by value and moved in, so a caller that passes a copy keeps its own share
// and can go on using the engine directly.
std::unique_ptr<web::Triggers> DashboardTriggers(std::shared_ptr<triggers::Engine> engine) {
  return std::make_unique<Face>(std::move(engine));
}

}  // namespace vantorel::app
