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

// FormPart is one part of a multipart form: its field name, whether it is
// a file, and its bytes (a view into the request's body).
struct FormPart {
  std::string name;
  bool file = false;
  std::string_view body;
};

// headerParam gives a parameter of a header value ("name" of
// `form-data; name="image"`), quoted or not.
std::optional<std::string> headerParam(std::string_view value, std::string_view key) {
  for (std::string_view item : core::Split(value, ";")) {
    item = core::TrimSpace(item);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos || !core::EqualFold(core::TrimSpace(item.substr(0, eq)), key)) continue;
    std::string_view v = core::TrimSpace(item.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return std::nullopt;
}

// readMultipart splits a multipart/form-data body into its parts; nothing
// when the body isn't such a form.
std::optional<std::vector<FormPart>> readMultipart(const Request& r) {
  const std::string type = r.headers.Get("Content-Type");
  if (!core::EqualFold(core::TrimSpace(std::string_view(type).substr(0, type.find(';'))), "multipart/form-data")) {
    return std::nullopt;
  }
  const auto boundary = headerParam(type, "boundary");
  if (!boundary || boundary->empty()) return std::nullopt;
  const std::string delim = "--" + *boundary;
  std::string_view body = r.body;
  size_t at = body.find(delim);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<FormPart> parts;
  for (;;) {
    at += delim.size();
    if (body.substr(at).starts_with("--")) return parts;  // the closing delimiter
    if (!body.substr(at).starts_with("\r\n")) return std::nullopt;
    at += 2;
    const size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string_view::npos) return std::nullopt;
    FormPart part;
    for (std::string_view line : core::Split(body.substr(at, headEnd - at), "\r\n")) {
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      if (!core::EqualFold(core::TrimSpace(line.substr(0, colon)), "Content-Disposition")) continue;
      const std::string_view value = line.substr(colon + 1);
      part.name = headerParam(value, "name").value_or("");
      part.file = headerParam(value, "filename").has_value();
    }
    const size_t from = headEnd + 4;
    const size_t next = body.find("\r\n" + delim, from);
    if (next == std::string_view::npos) return std::nullopt;
    part.body = body.substr(from, next - from);
    parts.push_back(std::move(part));
    at = next + 2;
  }
}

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
