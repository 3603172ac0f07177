// Posting a saved fight, run or set, or a graph's picture, to Discord by
// hand.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/strings.h"
#include "core/utf8.h"
#include "discord/discord.h"
#include "engine/parse_sum.h"
#include "web/fight_actions.h"
#include "web/fight_actions_family.h"
#include "web/fights.h"
#include "web/set_cache.h"
#include "web/sets.h"

namespace vantorel::web {

namespace {

// The largest graph upload: 8 MiB of picture and 64 KiB for the rest of
// the form. The parts are read in place, as views of the body, so the
// form costs no memory beside it.
constexpr size_t kGraphBodyLimit = 8'454'144;
constexpr size_t kTitleRunes = 300;
constexpr std::string_view kTooBig = "The picture is too big or didn't arrive.";
constexpr std::string_view kNoWebhook = "Set a Discord webhook in Settings first";
constexpr unsigned char kPNG[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// cutRunes keeps the first n characters of a text.
std::string cutRunes(std::string_view s, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < n && at < s.size(); ++i) at += std::max<size_t>(1, core::utf8::DecodeRune(s.substr(at)).size);
  return std::string(s.substr(0, at));
}

}  // namespace

void FightActionsFamily::handleEncounterDiscord(const Request& r, Response& w) const {
  const std::string session = r.PathValue("session");
  const std::string ref = r.PathValue("id");
  engine::ParseSum sum;
  if (isZoneRef(ref)) {
    auto set = d_.Sets->loadSet(session, ref);
    if (!set) return writeBadge(w, "badge-error", set.error().message());
    sum = (*set)->parseSum();
  } else {
    auto loaded = d_.Fights->loadRef(session, ref);
    if (!loaded) return writeBadge(w, "badge-error", loaded.error().message());
    sum = engine::ParseSumOf(*loaded->Fight);
  }
  const std::shared_ptr<const discord::Client> c = d_.Discord ? d_.Discord() : nullptr;
  if (c == nullptr || c->WebhookURL.empty()) return writeBadge(w, "badge-error", kNoWebhook);
  // The client's errors never hold the webhook's address.
  if (auto st = c->SendWebhook(discord::FormatParse("dps", sum)); !st) {
    return writeBadge(w, "badge-error", st.error().message());
  }
  writeBadge(w, "badge-ok", "Posted to Discord");
}

void FightActionsFamily::handleGraphDiscord(const Request& r, Response& w) const {
  if (r.body.size() > kGraphBodyLimit) return Error(w, 400, kTooBig);
  const auto parts = readMultipart(r);
  if (!parts) return Error(w, 400, kTooBig);
  const auto find = [&](std::string_view name, bool file) -> const FormPart* {
    auto it = std::find_if(parts->begin(), parts->end(),
                           [&](const FormPart& p) { return p.name == name && p.file == file; });
    return it == parts->end() ? nullptr : &*it;
  };
  const FormPart* image = find("image", true);
  if (image == nullptr) return Error(w, 400, "No picture to post.");
  if (image->body.size() < sizeof kPNG || std::memcmp(image->body.data(), kPNG, sizeof kPNG) != 0) {
    return Error(w, 400, "That isn't a PNG picture.");
  }
  const std::shared_ptr<const discord::Client> c = d_.Discord ? d_.Discord() : nullptr;
  if (c == nullptr || c->WebhookURL.empty()) return Error(w, 409, std::string(kNoWebhook) + ".");
  const FormPart* titlePart = find("title", false);
  const std::string title = cutRunes(core::TrimSpace(titlePart != nullptr ? titlePart->body : ""), kTitleRunes);
  const auto* png = reinterpret_cast<const uint8_t*>(image->body.data());
  if (auto st = c->SendImage(title, std::span<const uint8_t>(png, image->body.size()), "Vantorel graph.png"); !st) {
    return Error(w, 502, st.error().message());
  }
  w.headers.Set("Content-Type", "text/plain; charset=utf-8");
  w.Write("Posted to Discord\n");
}

}  // namespace vantorel::web
