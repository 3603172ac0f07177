#ifndef VANTOREL_TRIGGERS_INBOX_H_
#define VANTOREL_TRIGGERS_INBOX_H_

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "triggers/records.h"

// The offers inbox: shared triggers and guides that wait for the player,
// kept in "trigger_inbox.json" beside the older trigger file. It holds at
// most 100 offers; the first that entered go.
namespace vantorel::triggers {

class Inbox {
 public:
  // Filing is what a filed offer is to say beyond the share itself: held
  // back for the fight's end, and a note for the player; each left as the
  // offer had it when none.
  struct Filing {
    std::optional<bool> held;
    std::optional<std::string> note;
  };

  // The inbox of the older trigger file (its folder holds the inbox
  // file), read once here; a file that isn't a list of offers leaves it
  // empty. wall numbers the offers.
  Inbox(std::string_view triggersFile, const core::Clock& wall);
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Path is the inbox file's.
  const std::string& Path() const { return path_; }
  // Offers gives copies, latest received first (equal times in inbox
  // order); Count their number.
  std::vector<Offer> Offers();
  int Count();
  // Held gives copies of the offers held back for a fight's end, in inbox
  // order.
  std::vector<Offer> Held();
  // Find is a copy of an offer by its id.
  std::optional<Offer> Find(std::string_view id);
  // OffersFrom gives the ids of a sender's offers, the name in any case,
  // in inbox order.
  std::vector<std::string> OffersFrom(std::string_view sender);

  // Queue files a received offer, a trigger or a guide, and gives its id:
  // another arrival of an offer of the sender (a trigger that alerts the
  // same way, a guide of the same share id) counts on that one, a sound
  // guide taking the place of a damaged one; any other is a new offer.
  // Nothing is saved.
  std::string Queue(Offer offer, const Filing& filing);
  // DropDamaged removes the sender's damaged offers of a guide share.
  void DropDamaged(std::string_view sender, std::string_view shareID);
  // Mark sets what an offer says; false when there is none of that id.
  bool Mark(std::string_view id, const Filing& filing);
  // Save writes the inbox file, or removes it when the inbox is empty.
  core::Status Save();
  // Remove takes an offer out and saves ("offer not found", or the save's
  // error); Drop does so whether or not it is still there.
  core::Status Remove(std::string_view id);
  core::Status Drop(std::string_view id);

 private:
  void load();
  core::Status saveLocked();

  const std::string path_;
  const core::Clock& wall_;
  std::mutex mu_;
  std::vector<Offer> offers_;  // guarded by mu_: in the order the offers entered
};

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_INBOX_H_
