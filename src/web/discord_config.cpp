/*
 * Serves the Discord settings form, saves it and sends a test message. The settings in force are
 * one discord::Client behind client_, guarded by mu_ and shared as a pointer to const. A save
 * doesn't change that client: it builds a new one from the form, puts it in place and then writes
 * the settings. The test route and other callers take a copy of the pointer, so they keep a whole
 * set of settings while a save replaces it.
 */
#include <charconv>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/strings.h"
#include "web/funcs.h"
#include "web/guard.h"
#include "web/discord_family.h"
#include "web/pages.h"
#include "web/routes.h"
#include "web/server.h"
#include "web/view.h"

namespace vantorel::web {

namespace {

constexpr std::string_view kTestText =
    "🔔 **Vantorel Discord Webhook Test**\n> Successfully connected! Encounter parses in **[Raid]**, **[Heroic]**, "
    "and **[Untold Heroic]** zones will automatically post here.";

// badge is the settings forms' outcome span; the text is escaped.
std::string badge(bool ok, std::string_view text) {
  const std::string esc = htmlEscape(text);
  const std::string_view accent = ok ? "--accent-green" : "--accent-red";
  return fmt::format(
      "<span class=\"badge {}\" style=\"background: color-mix(in srgb, var({}) 20%, transparent); color: var({}); "
      "border: 1px solid var({}); padding: 4px 10px;{}\">{}</span>",
      ok ? "badge-ok" : "badge-error", accent, accent, accent, ok ? " font-weight: 600;" : "", esc);
}

// The status isn't touched, so a failed save or send goes out as 200 too; the badge alone tells
// the outcome.
void writeBadge(Response& w, bool ok, std::string_view text) {
  w.headers.Set("Content-Type", "text/html; charset=utf-8");
  w.Write(badge(ok, text));
}

}  // namespace

View discordFormView(const discord::Client& c, bool local) {
  View v;
  // The address is the owner's own secret, shown only in its own field
  // and only on this PC: another device on a network bind learns just
  // whether one is set.
  v.set("webhookURL", local ? c.WebhookURL : std::string());
  v.set("webhookHidden", View(!local));
  // Taken from the client and not from the webhookURL field, which is blank for another device
  // even when an address is set.
  v.set("webhookSet", View(!c.WebhookURL.empty()));
  v.set("autoPost", View(c.AutoPost));
  v.set("postInSimulation", View(c.PostInSimulation));
  v.set("postInBatch", View(c.PostInBatch));
  v.set("minDuration", std::to_string(c.MinDurationSec));
  return v;
}

void DiscordFamily::Register(RouteTable& table) const {
  // One handler serves both methods and tells them apart itself.
  const Handler form = memberHandler(this, &DiscordFamily::handleWebConfigDiscord);
  table.Add("GET", "/settings/discord", "handleWebConfigDiscord", form);
  table.Add("POST", "/settings/discord", "handleWebConfigDiscord", form);
  table.Add("POST", "/settings/discord/test", "handleWebConfigDiscordTest",
            this, &DiscordFamily::handleWebConfigDiscordTest);
}

void DiscordFamily::SetClient(std::shared_ptr<const discord::Client> c) {
  std::lock_guard lock(mu_);
  client_ = std::move(c);
}

// The lock covers only the copying of the pointer. The caller can then use the client without it.
std::shared_ptr<const discord::Client> DiscordFamily::Client() const {
  std::lock_guard lock(mu_);
  return client_;
}

void DiscordFamily::handleWebConfigDiscord(const Request& r, Response& w) const {
  // The whole request under the mutex, the settings write included, so
  // two saves never cross.
  std::lock_guard lock(mu_);
  if (r.method == "GET") {
    // client_ is read directly because mu_ is already held; Client() would lock it a second time.
    // With no client yet, a default one fills the form.
    std::shared_ptr<const discord::Client> c = client_ ? client_ : discord::NewClient("", false);
    return pages_.partial(w, "discord_config", discordFormView(*c, isLocalRequest(r)));
  }
  const auto form = parseForm(r.body);
  if (!form) return Error(w, 400, "invalid form");
  // A missing field reads as empty, so a checkbox the browser doesn't send counts as off.
  auto field = [&](const char* k) {
    auto it = form->find(k);
    return it == form->end() ? std::string() : it->second;
  };
  const std::string url(core::TrimSpace(field("webhook_url")));
  int64_t minSecs = 30;
  {
    const std::string m(core::TrimSpace(field("min_duration_seconds")));
    int64_t n = 0;
    const auto [p, ec] = std::from_chars(m.data(), m.data() + m.size(), n);
    // The whole text must be a number of zero or more. "45" gives 45; "4.5" stops at the point,
    // and "x", "-5" and an empty field fail as well. They all give 30, not the earlier setting.
    if (ec == std::errc() && p == m.data() + m.size() && !m.empty() && n >= 0) minSecs = n;
  }
  auto c = discord::NewClient(url, field("auto_post") == "true");
  c->PostInSimulation = field("post_in_simulation") == "true";
  c->PostInBatch = field("post_in_batch") == "true";
  c->MinDurationSec = minSecs;
  // HTTP is the one thing carried over from the old client; the rest comes from the form.
  if (client_) c->HTTP = client_->HTTP;
  client_ = c;
  if (settings_.Kept()) {
    // The new client is in force whatever the outcome of the write; a
    // failed write is told, so that nobody takes the settings for kept.
    const core::Status st = settings_.Update([&](config::Config& cfg) {
      cfg.DiscordWebhookURL = c->WebhookURL;
      cfg.DiscordAutoPost = c->AutoPost;
      cfg.DiscordPostSimulation = c->PostInSimulation;
      cfg.DiscordPostBatch = c->PostInBatch;
      cfg.DiscordMinDurationSeconds = minSecs;
    });
    if (!st) return writeBadge(w, false, "❌ Could not save the Discord settings: " + st.error().message());
  }
  writeBadge(w, true, "✓ Discord settings saved!");
}

void DiscordFamily::handleWebConfigDiscordTest(const Request&, Response& w) const {
  // Works on a copy of the pointer, so mu_ is free while the message is sent and a slow answer
  // doesn't hold up a save.
  const std::shared_ptr<const discord::Client> c = Client();
  if (c == nullptr || c->WebhookURL.empty()) return writeBadge(w, false, "⚠️ Enter a Webhook URL first");
  if (auto st = c->SendWebhook(kTestText); !st) return writeBadge(w, false, "❌ Error: " + st.error().message());
  writeBadge(w, true, "✓ Test parse delivered to Discord!");
}

}  // namespace vantorel::web
