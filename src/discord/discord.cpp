/*
 * Sends text and PNG pictures to a Discord webhook, and posts finished fights in the background.
 * SendWebhook and SendImage each fill a Body and hand it to post, which makes the HTTP request and
 * turns the answer into a status. PostEncounter puts the ShouldPost rules and the formatted parse
 * in front of SendWebhook. Poster runs PostEncounter on a thread for each accepted fight and
 * counts the running posts in State under its mutex; Wait watches that count, and AutoPost uses it
 * to tell when old threads can go.
 */
#include "discord/discord.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/json_writer.h"
#include "core/strings.h"
#include "http/http.h"

namespace vantorel::discord {

namespace {

constexpr std::string_view kUserAgent = "User-Agent: Vantorel-Discord/1.0";

// shortCause says why a post failed in words of our own: the HTTP library's
// own texts may quote the address.
std::string shortCause(http::Failure f) {
  switch (f) {
    case http::Failure::kTimeout: return "Discord didn't answer (timeout)";
    case http::Failure::kBadAddress: return "not a web address";
    case http::Failure::kConnect: return "could not connect";
    case http::Failure::kTLS: return "the secure connection failed";
    default: return "the connection failed";
  }
}

bool isWebAddress(std::string_view url) {
  const std::string low = core::ToLowerText(url.substr(0, 8));
  return low.starts_with("http://") || low.starts_with("https://");
}

// Body is what one post sends: a JSON text or a multipart form.
struct Body {
  std::string json;           // a text post
  std::string payloadJSON;    // a picture post's "payload_json"
  std::span<const uint8_t> png;
  std::string fileName;
};

core::Status post(const Client& c, const Body& body) {
  if (!isWebAddress(c.WebhookURL)) return core::Fail("error creating webhook request: not a web address");
  http::Request req;
  req.method = "POST";
  req.url = c.WebhookURL;
  req.headers = {std::string(kUserAgent)};
  if (body.png.empty() && body.payloadJSON.empty()) {
    req.headers.push_back("Content-Type: application/json");
    req.body = body.json;
  } else {
    const std::string disposition =
        fmt::format("Content-Disposition: form-data; name=\"files[0]\"; filename={}", core::Quote(body.fileName));
    // The second part has an empty name because its disposition header already carries files[0]
    // and the quoted file name. The picture is copied with its length, so zero bytes inside it
    // survive.
    req.form = {{"payload_json", body.payloadJSON, {}},
                {"", std::string(reinterpret_cast<const char*>(body.png.data()), body.png.size()),
                 {disposition, "Content-Type: image/png"}}};
  }
  req.timeout = c.HTTP ? c.HTTP->Timeout : std::chrono::milliseconds(10000);
  // The answer's body is never read.
  req.sink = [](std::string_view) { return true; };
  req.body_limit = SIZE_MAX;
  const http::Response answer = http::Send(req);
  if (answer.failure == http::Failure::kSetup || answer.failure == http::Failure::kBadAddress) {
    return core::Fail("error creating webhook request: " + shortCause(answer.failure));
  }
  if (!answer.Ok()) return core::Fail("error sending webhook request: " + shortCause(answer.failure));
  // A 204 without a body counts as delivered, just like a 200.
  if (answer.code >= 200 && answer.code <= 299) return {};
  return core::Fail(fmt::format("discord webhook responded with status {}", answer.Status()));
}

}  // namespace

// The posts started and not yet ended, and their tasks. A task that has
// counted itself out has nothing left to do: the tasks are let go once no
// post runs.
struct Poster::State {
  std::mutex mu;
  std::condition_variable done;
  int posts = 0;                  // guarded by mu
  std::list<std::jthread> tasks;  // guarded by mu
};

Poster::Poster() : s_(std::make_unique<State>()) {}

Poster::~Poster() {
  std::list<std::jthread> tasks;
  {
    std::lock_guard lock(s_->mu);
    // The list is moved out so that the threads are joined with mu free: each task needs mu to
    // count itself out, and joining under the lock could hang. The member s_ outlives this local
    // list, so the State pointer held by the tasks stays valid until they end.
    tasks.swap(s_->tasks);
  }
  // Destroying each task waits for its post.
}

void Poster::AutoPost(std::shared_ptr<const Client> c, std::shared_ptr<const models::Encounter> fight,
                      bool simulated, bool batch) {
  if (c == nullptr || !c->ShouldPost(fight.get(), simulated, batch)) return;
  // Declared before the lock and so destroyed after its release: the old threads are joined
  // without holding mu.
  std::list<std::jthread> ended;
  std::lock_guard lock(s_->mu);
  if (s_->posts == 0) ended.swap(s_->tasks);
  // Counted before the thread starts, so a Wait after this call can't see zero while the post has
  // yet to run.
  ++s_->posts;
  State* st = s_.get();
  s_->tasks.emplace_back([st, c = std::move(c), fight = std::move(fight), simulated, batch]() mutable {
    if (auto sent = c->PostEncounter(fight.get(), simulated, batch); !sent) {
      c->Log.Error(fmt::format("[Discord] Webhook error: {}", sent.error().message()));
    } else {
      c->Log.Info(fmt::format("[Discord] Auto-posted parse for {} in {} to Discord", core::Quote(fight->Title),
                              core::Quote(fight->Zone)));
    }
    // Nothing of the post is left once a waiter hears it has ended.
    c.reset();
    fight.reset();
    std::lock_guard done(st->mu);
    if (--st->posts == 0) st->done.notify_all();
  });
}

bool Poster::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(s_->mu);
  return s_->done.wait_for(lock, limit, [this] { return s_->posts == 0; });
}

std::shared_ptr<Client> NewClient(std::string_view webhookURL, bool autoPost) {
  auto c = std::make_shared<Client>();
  c->WebhookURL = std::string(core::TrimSpace(webhookURL));
  c->AutoPost = autoPost;
  c->HTTP = std::make_shared<const HTTPClient>();
  return c;
}

bool IsQualifyingZone(std::string_view zone) {
  static const RE2 tag(R"re(\[([^\]]+)\]\s*$)re");
  std::string_view text;
  const std::string_view z = core::TrimSpace(zone);
  re2::StringPiece in(z.data(), z.size());
  re2::StringPiece group;
  // The tag must close the name: "Spire [Untold Heroic]" gives "Untold Heroic", while "[Raid]
  // Keep" gives no match. The group points into the bytes of zone and is not a copy.
  if (!RE2::PartialMatch(in, tag, &group)) return false;
  text = std::string_view(group.data(), group.size());
  const std::string low = core::ToLowerText(core::TrimSpace(text));
  // Tested first, so "[Heroic Solo]" is refused although it also names heroic.
  if (core::Contains(low, "solo")) return false;
  return core::Contains(low, "raid") || core::Contains(low, "heroic");
}

bool Client::ShouldPost(const models::Encounter* fight, bool simulated, bool batch) const {
  if (!AutoPost || WebhookURL.empty() || fight == nullptr) return false;
  if (!(fight->TotalDamage > 0)) return false;
  if (simulated && !PostInSimulation) return false;
  if (batch && !PostInBatch) return false;
  // Simulated and batch fights are exempt from the age limit, as is a fight without an end time.
  // An age of exactly LiveMaxAge still passes.
  if (!simulated && !batch && LiveMaxAge.count() > 0 && !fight->EndTime.IsZero()) {
    const core::Time now = Clock != nullptr ? Clock->Now() : core::Time::Now();
    if (now.Sub(fight->EndTime) > LiveMaxAge) return false;
  }
  if (MinDurationSec > 0) {
    const double length = core::Seconds(fight->EndTime.Sub(fight->StartTime));
    // The minimum itself passes: with 30, a fight of 29.9 s is refused and one of 30 s is posted.
    if (length < static_cast<double>(MinDurationSec)) return false;
  }
  return IsQualifyingZone(fight->Zone);
}

core::Status Client::PostEncounter(const models::Encounter* fight, bool simulated, bool batch) const {
  if (!ShouldPost(fight, simulated, batch)) return {};
  return SendWebhook(FormatDiscordParse(fight, "dps"));
}

core::Status Client::SendWebhook(std::string_view text) const {
  // Checked ahead of post, so an empty address reports kNotConfigured rather than "not a web
  // address".
  if (WebhookURL.empty()) return core::Fail(std::string(kNotConfigured));
  core::JSONWriter w;
  w.BeginObject().Field("content", text).EndObject();
  Body body;
  body.json = w.Take();
  return post(*this, body);
}

core::Status Client::SendImage(std::string_view title, std::span<const uint8_t> png, std::string_view fileName) const {
  if (WebhookURL.empty()) return core::Fail(std::string(kNotConfigured));
  core::JSONWriter w;
  // Attachment id 0 refers to the form part files[0] written by post, so the two numbers must
  // change together.
  w.BeginObject().Key("attachments").BeginArray().BeginObject().Field("filename", fileName).Field("id", 0).EndObject()
      .EndArray().Field("content", title).EndObject();
  Body body;
  body.payloadJSON = w.Take();
  body.png = png;
  body.fileName = std::string(fileName);
  return post(*this, body);
}

}  // namespace vantorel::discord
