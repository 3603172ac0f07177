#ifndef VANTOREL_DISCORD_DISCORD_H_
#define VANTOREL_DISCORD_DISCORD_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/log.h"
#include "core/time.h"
#include "engine/parse_sum.h"
#include "models/encounter.h"

// Posting to a Discord channel through its webhook address: the parse of
// a finished fight as text, and pictures of graphs. The webhook address is
// a secret (anyone holding it can post to the channel), so no error text
// of this package ever contains it.
namespace vantorel::discord {

// HTTPClient is what every post goes through: one connection per post,
// ended within Timeout in all (connecting, sending and the answer's head).
// Shared by the clients that replace one another; safe for concurrent use.
struct HTTPClient {
  std::chrono::milliseconds Timeout{10000};
};

// Client is one set of posting rules and the address they post to. Made
// by NewClient; its fields are set before it is handed on and never
// changed after, so it may be used from several tasks at once.
struct Client {
  std::string WebhookURL;  // trimmed; empty means not configured
  bool AutoPost = false;
  bool PostInSimulation = false;
  bool PostInBatch = false;
  int64_t MinDurationSec = 30;  // 0 posts every length
  std::shared_ptr<const HTTPClient> HTTP;
  core::Duration LiveMaxAge = std::chrono::minutes(15);  // 0 or less: no age test
  // The wall clock the age test reads; the system clock when null.
  const core::Clock* Clock = nullptr;
  // Where AutoPost tells how a post went; the process's sink by default.
  core::Log Log;

  // ShouldPost tells whether a finished fight is posted by itself.
  bool ShouldPost(const models::Encounter* fight, bool simulated, bool batch) const;
  // PostEncounter posts the fight's damage parse when ShouldPost allows
  // it; otherwise it sends nothing and succeeds.
  core::Status PostEncounter(const models::Encounter* fight, bool simulated = false, bool batch = false) const;
  // SendWebhook posts a text message.
  core::Status SendWebhook(std::string_view text) const;
  // SendImage posts a PNG picture under a text.
  core::Status SendImage(std::string_view title, std::span<const uint8_t> png, std::string_view fileName) const;
};

// Poster posts finished fights by themselves, each post on a task of its
// own that it owns, so that a post never holds up the caller. Destroying
// it waits for the posts still on their way; each ends within its
// client's time-out. Safe for use from any thread.
class Poster {
 public:
  Poster();
  ~Poster();
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;

  // AutoPost posts the fight when the client's rules allow it, and tells
  // the client's log the outcome: "[Discord] Auto-posted parse for %q in
  // %q to Discord" (Info), or "[Discord] Webhook error: " and the error
  // (Error). The task holds only the client and the fight.
  void AutoPost(std::shared_ptr<const Client> c, std::shared_ptr<const models::Encounter> fight, bool simulated,
                bool batch);
  // Wait waits until every post started has ended, or the limit has
  // passed; it tells whether none is left. A program that is about to
  // exit calls it, so that the last fight's post is not cut off.
  bool Wait(std::chrono::milliseconds limit);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// NewClient makes a client with the trimmed address and the auto-post
// flag; both extra modes off, a 30 s minimum, a 15 minute live age and a
// new HTTP client with a 10 s time-out.
std::shared_ptr<Client> NewClient(std::string_view webhookURL, bool autoPost);

// IsQualifyingZone tells whether fights in a zone are posted by
// themselves: its name ends in a bracket tag that names "raid" or
// "heroic" and not "solo", in any case.
bool IsQualifyingZone(std::string_view zone);

// FormatParse writes the Discord message of a parse: "heal" (exactly)
// gives the healing version, anything else the damage version. The text
// has at most 2000 characters.
std::string FormatParse(std::string_view metric, const engine::ParseSum& sum);
// FormatDiscordParse is FormatParse of a fight's parse sum; "" for none.
std::string FormatDiscordParse(const models::Encounter* fight, std::string_view metric);

// The error when no address is set.
inline constexpr std::string_view kNotConfigured = "discord webhook URL is not configured";

}  // namespace vantorel::discord

#endif  // VANTOREL_DISCORD_DISCORD_H_
