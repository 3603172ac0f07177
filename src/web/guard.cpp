#include "web/guard.h"

#include <arpa/inet.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "http/http.h"

namespace vantorel::web {

namespace {

// splitHostPort splits "host:port" and "[host]:port"; false when the text
// has no port (or is not of that form).
bool splitHostPort(std::string_view s, std::string_view& host) {
  if (s.starts_with('[')) {
    const size_t end = s.find(']');
    if (end == std::string_view::npos || end + 1 >= s.size() || s[end + 1] != ':') return false;
    host = s.substr(1, end - 1);
    return true;
  }
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || s.find(':', colon + 1) != std::string_view::npos) return false;
  host = s.substr(0, colon);
  return true;
}

bool isMethod(const Request& r, std::string_view m) { return r.method == m; }

// hostPart is a Host header's host: without its port and without the
// brackets of an IPv6 address.
std::string_view hostPart(std::string_view text) {
  std::string_view host = text;
  if (!splitHostPort(text, host)) host = text;
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  return host;
}

bool isIPAddress(std::string_view host) {
  const std::string text(host);
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// machineName is this machine's host name, read once.
const std::string& machineName() {
  static const std::string name = [] {
    char buf[256] = {0};
    if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
    return std::string(buf);
  }();
  return name;
}

}  // namespace

bool isLoopbackAddress(std::string_view ip) {
  const std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    static const in6_addr loop = IN6ADDR_LOOPBACK_INIT;
    if (std::memcmp(&v6, &loop, sizeof v6) == 0) return true;
    // An IPv4 address written in IPv6 form is judged as IPv4.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

bool isLoopbackHost(std::string_view text) {
  const std::string_view host = hostPart(text);
  if (core::EqualFold(host, "localhost")) return true;
  return isLoopbackAddress(host);
}

bool isOwnHost(std::string_view text, std::string_view machine) {
  const std::string_view host = hostPart(text);
  if (host.empty() || core::EqualFold(host, "localhost") || isIPAddress(host)) return true;
  if (machine.empty()) return false;
  if (core::EqualFold(host, machine)) return true;
  return host.size() == machine.size() + 6 && core::EqualFold(host.substr(0, machine.size()), machine) &&
         core::EqualFold(host.substr(machine.size()), ".local");
}

bool isLoopbackBind(std::string_view bind) { return isLoopbackHost(bind.empty() ? "127.0.0.1" : bind); }

bool isLocalRequest(const Request& r) { return isLoopbackAddress(r.peer); }

namespace {

// ownAddress tells whether an absolute address (an Origin or a Referer)
// names the request's own Host. "null", a bare word or a scheme without
// "//" have no host part.
bool ownAddress(std::string_view address, const Request& r) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view host = address.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.empty()) return false;
  return core::EqualFold(host, r.headers.Get("Host"));
}

}  // namespace

bool sameOrigin(const Request& r) {
  const std::string origin = r.headers.Get("Origin");
  return origin.empty() || ownAddress(origin, r);
}

bool fromOwnPage(const Request& r) {
  // A browser that tells where a request comes from is believed; the
  // others (a page over plain http on another machine's address gets no
  // such header) still send the page's address.
  if (const std::string site = r.headers.Get("Sec-Fetch-Site"); !site.empty()) return site == "same-origin";
  if (const std::string origin = r.headers.Get("Origin"); !origin.empty()) return ownAddress(origin, r);
  return ownAddress(r.headers.Get("Referer"), r);
}

bool admit(bool loopbackOnly, const Request& r, Response& w) {
  const std::string host = r.headers.Get("Host");
  // A page of a name that was made to point at this machine would pass
  // every rule below as its own origin, so names other than this
  // machine's are refused on every bind.
  if (!isOwnHost(host, machineName()) || (loopbackOnly && !isLoopbackHost(host))) {
    Error(w, 403, kForbiddenHost);
    return false;
  }
  const bool reading = isMethod(r, "GET") || isMethod(r, "HEAD");
  if (!reading && !isLocalRequest(r)) {
    Error(w, 403, kOnlyThisPC);
    return false;
  }
  if (reading || isMethod(r, "OPTIONS")) {
    if (core::EqualFold(r.headers.Get("Upgrade"), "websocket") && !sameOrigin(r)) {
      Error(w, 403, kCrossOriginWebSocket);
      return false;
    }
  } else if (!sameOrigin(r)) {
    Error(w, 403, kCrossOriginRequest);
    return false;
  }
  return true;
}

Handler guard(bool loopbackOnly, Handler next) {
  return [loopbackOnly, next = std::move(next)](const Request& r, Response& w) {
    if (!admit(loopbackOnly, r, w)) return;
    next(r, w);
    // No page may be shown in a frame of another site, where a click
    // meant for that site would land on one of ours.
    if (core::ToLowerText(w.headers.Get("Content-Type")).starts_with("text/html")) {
      w.headers.Set("X-Frame-Options", "DENY");
      w.headers.Set("Content-Security-Policy", "frame-ancestors 'none'");
    }
  };
}

bool acceptsGzip(const Request& r) {
  const std::string header = r.headers.Get("Accept-Encoding");
  for (std::string_view item : core::Split(header, ",")) {
    item = core::TrimSpace(item);
    const size_t semi = item.find(';');
    const std::string_view coding = core::TrimSpace(item.substr(0, semi));
    if (!core::EqualFold(coding, "gzip")) continue;
    std::string params;
    if (semi != std::string_view::npos) {
      for (char c : item.substr(semi + 1)) {
        if (c != ' ') params.push_back(c);
      }
    }
    if (!params.starts_with("q=")) return true;
    auto q = core::ParseFloat(std::string_view(params).substr(2));
    return !q || *q > 0;
  }
  return false;
}

Handler gzipped(Handler next) {
  return [next = std::move(next)](const Request& r, Response& w) {
    w.headers.Add("Vary", "Accept-Encoding");
    if (!acceptsGzip(r)) return next(r, w);
    next(r, w);
    w.headers.Del("Content-Length");
    w.headers.Set("Content-Encoding", "gzip");
    z_stream z{};
    // 15 + 16: a gzip wrapper around the DEFLATE stream.
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    std::string out(deflateBound(&z, w.body.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(w.body.data());
    z.avail_in = static_cast<uInt>(w.body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    w.body = std::move(out);
  };
}

core::Result<std::string> fetchRemoteXML(std::string_view text) {
  const std::string url(core::TrimSpace(text));
  const size_t sep = url.find("://");
  const std::string scheme = core::ToLowerText(sep == std::string::npos ? "" : url.substr(0, sep));
  std::string_view host = sep == std::string::npos ? "" : std::string_view(url).substr(sep + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if ((scheme != "http" && scheme != "https") || host.empty()) {
    return core::Fail("enter a full http:// or https:// URL");
  }
  // Redirects are followed, within the web only.
  http::Response res = http::Send({.url = url,
                                   .timeout = std::chrono::seconds(10),
                                   .follow_redirects = true,
                                   .body_limit = kRemoteLimit});
  if (res.failure == http::Failure::kTooLarge && res.code == 200) {
    return core::Fail(fmt::format("remote file is larger than {} MB", kRemoteLimit >> 20));
  }
  if (!res.Ok() && res.code == 0) return core::Fail(fmt::format("failed to fetch URL: {}", res.error));
  if (res.code != 200) {
    return core::Fail(fmt::format("failed to fetch URL: {}", res.reason.empty() ? std::to_string(res.code)
                                                                                : fmt::format("{} {}", res.code, res.reason)));
  }
  if (!res.Ok()) return core::Fail(fmt::format("failed to read URL content: {}", res.error));
  return std::move(res.body);
}

}  // namespace vantorel::web
