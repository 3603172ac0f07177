#ifndef VANTOREL_TRIGGERS_SHARE_DESK_H_
#define VANTOREL_TRIGGERS_SHARE_DESK_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/sync.h"
#include "core/time.h"
#include "regex/header.h"
#include "triggers/chat_share.h"
#include "triggers/faces.h"
#include "triggers/guide_plan.h"
#include "triggers/guide_share.h"
#include "triggers/records.h"

// Sharing of triggers and guides through chat: the shares other players
// send, read from the log, decided on (added, held for the fight's end,
// queued in the inbox or turned away) and the offers the player accepts
// or rejects. Everything that writes or loads guides runs on the share
// worker, never on the thread that reads the log.
namespace vantorel::triggers {

class GuideMerger;
class GuideStore;
class ImportGuides;
class Inbox;
class PartSets;

class ShareDesk final : public Sharing {
 public:
  using CombatCheck = std::function<bool()>;
  // A Task is share work handed off the log reader; a Runner runs it.
  using Task = std::function<void()>;
  using Runner = std::function<void(Task)>;

  // The desk works over the guides, the import guides, the inbox, the
  // guide part sets and the merge plan, all of which outlive it. run, when
  // given, takes the work handed off the log reader in place of the
  // desk's own share worker (which then never starts).
  ShareDesk(GuideStore& guides, ImportGuides& imports, triggers::Inbox& inbox, PartSets& parts, GuideMerger& merger,
            const core::Clock& wall, Runner run = nullptr);
  ~ShareDesk() override;
  ShareDesk(const ShareDesk&) = delete;
  ShareDesk& operator=(const ShareDesk&) = delete;

  void SetOnShare(ShareListener fn) override;
  void SetShareSettings(const ShareSettings& settings) override;
  ShareSettings GetShareSettings() override;
  void SetCombatCheck(CombatCheck fn);

  // ReadLine reads a log line, on the thread that reads the log: a
  // trigger share or a guide's part in another player's chat, and the
  // guide part sets that the line's time gives up. What the shares become
  // is decided on the share worker, in order, as soon as it gets to them;
  // whether a share came in a fight is read at its line.
  void ReadLine(const regex::Header& line);

  // HandleShare decides what becomes of each trigger of a share read from
  // chat: nothing (blocked sender, refused channel), "duplicate", "added"
  // or "updated" in "shared.md" (a trusted sender outside a fight), or
  // "held" or "queued" in the inbox. It gives one outcome per trigger and
  // tells the share listener of each.
  std::vector<ShareEvent> HandleShare(const ChatShare& share);
  // HandleGuideShare does the same for a guide received whole or given up
  // as damaged: none or one outcome. Only a trusted sender's guide is
  // planned here, a few a minute per sender; any other waits in the inbox
  // unplanned ("queued") until the player looks at it. A guide past the
  // bounds of a share (sections, trigger lines, bytes) is "damaged" and
  // never planned; a trusted update goes in unasked only into a guide that
  // came from that sender.
  std::vector<ShareEvent> HandleGuideShare(const GuideShare& share);
  // FightEnded accepts the trusted shares held back during the fight; one
  // that can't be added stays in the inbox, no longer held, with a note
  // why. Guides are planned again on the share worker.
  void FightEnded();
  // PlansUnasked counts the guides planned without the player asking.
  int64_t PlansUnasked() const { return plansUnasked_.load(); }

  // The offers inbox (triggers/faces.h). AcceptOffer adds an offer: a
  // trigger to "shared.md" with the date it was shared, a guide as its
  // plan says. The offer stays when that fails. Errors "offer not found",
  // "no such guide in the inbox", "it arrived damaged, so there's nothing
  // to add: ask %s to share it again", the adding's, and the inbox
  // save's. GuideOfferPlan: errors "no such guide in the inbox", the
  // damaged reason, the planning's.
  std::vector<Offer> Inbox() override;
  int InboxCount() override;
  std::pair<ShareOutcome, core::Status> AcceptOffer(std::string_view id) override;
  core::Status RejectOffer(std::string_view id) override;
  core::Result<GuidePlan> GuideOfferPlan(std::string_view id) override;
  std::optional<Trigger> SharedEarlier(const Trigger& trigger, std::string_view sender) override;
  std::vector<std::string> OffersFrom(std::string_view sender) override;

  // GuideShareLines gives the chat lines that share a guide file with the
  // destination ("raid", "group", "say" or a channel): a guide without an
  // id is given one and saved first, so later shares merge into the
  // receivers' copies. Errors: ShareCommand's, "only guides (.md files)
  // can be shared in chat", the file's, "%s doesn't load, so it can't be
  // shared: <cause>", "couldn't give %s its id: <cause>", ShareLines'.
  core::Result<std::vector<std::string>> GuideShareLines(std::string_view name,
                                                         std::string_view destination) override;

 private:
  // sharedNow is what adding the trigger to "shared.md" would give
  // ("duplicate", "updated" with the earlier version, or "added"),
  // writing nothing; addShared adds it under the file-write lock.
  struct SharedNow {
    ShareOutcome outcome;
    std::optional<Trigger> earlier;
  };
  core::Result<SharedNow> sharedNow(const Trigger& trigger, std::string_view sender);
  std::pair<ShareOutcome, core::Status> addShared(const Trigger& trigger, std::string_view sender,
                                                  std::string_view channel, core::Time at);
  // admits gives the settings and the listener when a share of the sender
  // on the channel is let in: the sender not blocked, the channel allowed.
  struct Admitted {
    ShareSettings settings;
    ShareListener listener;
  };
  std::optional<Admitted> admits(std::string_view sender, std::string_view channel);
  // decideShare and decideGuideShare are HandleShare and HandleGuideShare
  // for a share whose line came in a fight (fightAtLine) or not: it is
  // held only when its fight still goes on.
  std::vector<ShareEvent> decideShare(const ChatShare& share, bool fightAtLine);
  std::vector<ShareEvent> decideGuideShare(const GuideShare& share, bool fightAtLine);
  // The log reader hands shares over and goes on (handOver); it starts the
  // worker with the first; a full queue drops.
  void handOver(Task task);
  void handOverShares(std::vector<GuideShare> shares);
  void readGuideLine(const regex::Header& line);
  // acceptHeld accepts an offer held back during a fight, or leaves it in
  // the inbox, no longer held, with a note why; it tells the share
  // listener of what was added. acceptGuideOffer is AcceptOffer for a
  // guide offer.
  void acceptHeld(ShareEvent event);
  std::pair<ShareOutcome, core::Status> acceptGuideOffer(std::string_view id);
  // Whether a guide of the sender may be planned unasked now (a few a
  // minute), counting it when so.
  bool planAllowed(std::string_view sender, core::Time now);
  // The line's log time, else the last one seen.
  core::Time lineTime(const regex::Header& line) const;
  bool fighting();

  GuideStore& guides_;
  ImportGuides& imports_;
  triggers::Inbox& inbox_;
  PartSets& parts_;
  GuideMerger& merger_;
  const core::Clock& wall_;
  const Runner run_;

  std::mutex mu_;
  ShareSettings settings_;   // guarded by mu_
  ShareListener onShare_;    // guarded by mu_
  CombatCheck inCombat_;     // guarded by mu_
  // When each sender's guides were last planned unasked, by the sender in
  // lower case; within the last minute only. Guarded by mu_.
  std::map<std::string, std::deque<core::Time>> planned_;
  std::atomic<int64_t> plansUnasked_{0};
  // The last log time a line carried, in Unix seconds (0 before the
  // first); only the thread that reads the log touches it.
  int64_t lastSeconds_ = 0;
  // The share worker, last so that it stops before anything it uses goes.
  core::BoundedQueue<Task> tasks_{64};  // past this many waiting, a flood's shares drop
  std::once_flag workerOnce_;
  std::jthread worker_;
};

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_SHARE_DESK_H_
