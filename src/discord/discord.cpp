#include "discord/discord.h"

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/json_writer.h"
#include "core/strings.h"

namespace vantorel::discord {

namespace {

constexpr std::string_view kUserAgent = "User-Agent: Vantorel-Discord/1.0";

// Reason phrases for answers that carry none (HTTP/2 has no reason text).
std::string_view reasonOf(long code) {
  switch (code) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Request Entity Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// A post's answer: the status line's code and reason.
struct Answer {
  long code = 0;
  std::string reason;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* a = static_cast<Answer*>(user);
  const std::string_view line(data, size * n);
  // Every status line (after a redirect or a 100 Continue too) starts a new
  // answer; the last one counts.
  if (line.starts_with("HTTP/")) {
    const size_t sp = line.find(' ');
    const size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    a->reason = sp2 == std::string_view::npos ? "" : std::string(core::TrimSpace(line.substr(sp2 + 1)));
  }
  return size * n;
}

// The answer's body is never read.
size_t onBody(char*, size_t size, size_t n, void*) { return size * n; }

// shortCause says why a post failed in words of our own: the HTTP library's
// own texts may quote the address.
std::string shortCause(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return "Discord didn't answer (timeout)";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "not a web address";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return "could not connect";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR: return "the secure connection failed";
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
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* h = curl_easy_init();
  if (h == nullptr) return core::Fail("error creating webhook request: the connection failed");
  const long timeout = c.HTTP ? static_cast<long>(c.HTTP->Timeout.count()) : 10000L;
  curl_slist* headers = curl_slist_append(nullptr, std::string(kUserAgent).c_str());
  curl_mime* mime = nullptr;
  if (body.png.empty() && body.payloadJSON.empty()) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.json.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.json.size()));
  } else {
    // The library writes "multipart/form-data; boundary=" and a random
    // boundary of its own.
    mime = curl_mime_init(h);
    curl_mimepart* field = curl_mime_addpart(mime);
    curl_mime_name(field, "payload_json");
    curl_mime_data(field, body.payloadJSON.data(), body.payloadJSON.size());
    curl_mimepart* file = curl_mime_addpart(mime);
    curl_mime_data(file, reinterpret_cast<const char*>(body.png.data()), body.png.size());
    const std::string disposition =
        fmt::format("Content-Disposition: form-data; name=\"files[0]\"; filename={}", core::Quote(body.fileName));
    curl_slist* partHeaders = curl_slist_append(nullptr, disposition.c_str());
    partHeaders = curl_slist_append(partHeaders, "Content-Type: image/png");
    curl_mime_headers(file, partHeaders, 1);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
  }
  Answer answer;
  curl_easy_setopt(h, CURLOPT_URL, c.WebhookURL.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.code);
  curl_easy_cleanup(h);
  curl_mime_free(mime);
  curl_slist_free_all(headers);
  if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
    return core::Fail("error creating webhook request: " + shortCause(rc));
  }
  if (rc != CURLE_OK) return core::Fail("error sending webhook request: " + shortCause(rc));
  if (answer.code >= 200 && answer.code <= 299) return {};
  std::string reason = answer.reason.empty() ? std::string(reasonOf(answer.code)) : answer.reason;
  return core::Fail(fmt::format("discord webhook responded with status {}{}{}", answer.code,
                                reason.empty() ? "" : " ", reason));
}

// The posts AutoPost has started and not yet ended.
struct InFlight {
  std::mutex mu;
  std::condition_variable done;
  int posts = 0;
};

// Never destroyed: a post's task may still be ending while the program
// exits.
InFlight& inFlight() {
  static InFlight* f = new InFlight;
  return *f;
}

}  // namespace

void AutoPost(std::shared_ptr<const Client> c, std::shared_ptr<const models::Encounter> fight, bool simulated,
              bool batch) {
  if (c == nullptr || !c->ShouldPost(fight.get(), simulated, batch)) return;
  // A post may wait up to its time-out, so it never holds up the caller.
  {
    std::lock_guard lock(inFlight().mu);
    ++inFlight().posts;
  }
  std::thread([c = std::move(c), fight = std::move(fight), simulated, batch]() mutable {
    if (auto st = c->PostEncounter(fight.get(), simulated, batch); !st) {
      c->Log.Error(fmt::format("[Discord] Webhook error: {}", st.error().message()));
    } else {
      c->Log.Info(fmt::format("[Discord] Auto-posted parse for {} in {} to Discord", core::Quote(fight->Title),
                              core::Quote(fight->Zone)));
    }
    // Nothing of the post is left once a waiter hears it has ended.
    c.reset();
    fight.reset();
    std::lock_guard lock(inFlight().mu);
    if (--inFlight().posts == 0) inFlight().done.notify_all();
  }).detach();
}

bool WaitForPosts(std::chrono::milliseconds limit) {
  std::unique_lock lock(inFlight().mu);
  return inFlight().done.wait_for(lock, limit, [] { return inFlight().posts == 0; });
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
  if (!RE2::PartialMatch(in, tag, &group)) return false;
  text = std::string_view(group.data(), group.size());
  const std::string low = core::ToLowerText(core::TrimSpace(text));
  if (core::Contains(low, "solo")) return false;
  return core::Contains(low, "raid") || core::Contains(low, "heroic");
}

bool Client::ShouldPost(const models::Encounter* fight, bool simulated, bool batch) const {
  if (!AutoPost || WebhookURL.empty() || fight == nullptr) return false;
  if (!(fight->TotalDamage > 0)) return false;
  if (simulated && !PostInSimulation) return false;
  if (batch && !PostInBatch) return false;
  if (!simulated && !batch && LiveMaxAge.count() > 0 && !fight->EndTime.IsZero()) {
    const core::Time now = Clock != nullptr ? Clock->Now() : core::Time::Now();
    if (now.Sub(fight->EndTime) > LiveMaxAge) return false;
  }
  if (MinDurationSec > 0) {
    const double length = core::Seconds(fight->EndTime.Sub(fight->StartTime));
    if (length < static_cast<double>(MinDurationSec)) return false;
  }
  return IsQualifyingZone(fight->Zone);
}

core::Status Client::PostEncounter(const models::Encounter* fight, bool simulated, bool batch) const {
  if (!ShouldPost(fight, simulated, batch)) return {};
  return SendWebhook(FormatDiscordParse(fight, "dps"));
}

core::Status Client::SendWebhook(std::string_view text) const {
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
  w.BeginObject().Key("attachments").BeginArray().BeginObject().Field("filename", fileName).Field("id", 0).EndObject()
      .EndArray().Field("content", title).EndObject();
  Body body;
  body.payloadJSON = w.Take();
  body.png = png;
  body.fileName = std::string(fileName);
  return post(*this, body);
}

}  // namespace vantorel::discord
