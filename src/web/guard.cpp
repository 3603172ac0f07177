#include "web/guard.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "core/numbers.h"
#include "core/strings.h"
#include "http/http.h"
#include "web/mux.h"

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

namespace {

// WritingGet is a GET route that changes something: its pattern and, when
// not empty, a query field and the value it must have for the request to
// write.
struct WritingGet {
  std::string_view pattern;
  std::string_view field;
  std::string_view value;
};

// The GETs that write. Links and htmx forms made them GETs, but what they
// change is changed as by any POST, so other devices may not ask for them.
constexpr WritingGet kWritingGets[] = {
    // Makes the fight's boss a section in the zone's guide.
    {"GET /encounters/{session}/{id}/maketrigger", "", ""},
    // "Next" in the new trigger's picker makes the guide or the section
    // it names.
    {"GET /triggers", "go", "1"},
};

// writingGets is kWritingGets as a router: a path matches a row exactly
// when the route table's router would take it there. Its handlers answer
// with their row's index.
const Mux& writingGets() {
  static const Mux mux = [] {
    Mux m;
    for (size_t i = 0; i < std::size(kWritingGets); ++i) {
      (void)m.Handle(kWritingGets[i].pattern, [i](const Request&, Response& w) { w.body = std::to_string(i); });
    }
    return m;
  }();
  return mux;
}

}  // namespace

bool writesOnGet(const Request& r) {
  if (!isMethod(r, "GET") && !isMethod(r, "HEAD")) return false;
  Response w;
  writingGets().Serve(r, w);
  if (w.status != 200) return false;
  auto i = core::ParseInt(w.body);
  if (!i || *i < 0 || static_cast<size_t>(*i) >= std::size(kWritingGets)) return false;
  const WritingGet& g = kWritingGets[*i];
  return g.field.empty() || r.Query(g.field) == g.value;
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
  if ((!reading || writesOnGet(r)) && !isLocalRequest(r)) {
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

namespace {

// v4Place judges an IPv4 address by its four bytes.
AddressPlace v4Place(const uint8_t b[4]) {
  if (b[0] == 0 || b[0] == 127) return AddressPlace::kThisComputer;
  if (b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168)) {
    return AddressPlace::kLocalNetwork;
  }
  // Link-local, the carrier's shared space, multicast, the reserved rest
  // and broadcast: none of them is a web server.
  if ((b[0] == 169 && b[1] == 254) || (b[0] == 100 && (b[1] & 0xc0) == 64) || b[0] >= 224) {
    return AddressPlace::kLocalNetwork;
  }
  return AddressPlace::kInternet;
}

}  // namespace

AddressPlace addressPlace(std::string_view ip) {
  const std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    uint8_t b[4];
    std::memcpy(b, &v4, 4);
    return v4Place(b);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return AddressPlace::kNone;
  const uint8_t* b = v6.s6_addr;
  static const uint8_t kZero[12] = {0};
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, kZero, 12) == 0) {
    // "::" and "::1", and IPv4 addresses written the old way.
    if (std::memcmp(b + 12, kZero, 3) == 0 && b[15] <= 1) return AddressPlace::kThisComputer;
    return v4Place(b + 12);
  }
  // An IPv4 address inside an IPv6 one is where it leads.
  if (std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kNat64, 12) == 0) return v4Place(b + 12);
  if (b[0] == 0x20 && b[1] == 0x02) return v4Place(b + 2);
  // Link-local, the old site-local, unique-local and multicast.
  if ((b[0] == 0xfe && (b[1] & 0x80) == 0x80) || (b[0] & 0xfe) == 0xfc || b[0] == 0xff) {
    return AddressPlace::kLocalNetwork;
  }
  return AddressPlace::kInternet;
}

namespace {

constexpr std::string_view kBadURL = "enter a full http:// or https:// URL";
constexpr int kMaxRedirects = 10;

// RemoteURL is what fetching needs of an address.
struct RemoteURL {
  std::string host;  // without brackets, in lower case
  int port = 0;
};

core::Result<RemoteURL> readURL(std::string_view url) {
  const size_t sep = url.find("://");
  const std::string scheme = core::ToLowerText(sep == std::string_view::npos ? "" : url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return core::Fail(std::string(kBadURL));
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return core::Fail(std::string(kBadURL));
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return core::Fail(std::string(kBadURL));
    if (!rest.empty()) port = rest.substr(1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return core::Fail(std::string(kBadURL));
  RemoteURL out{.host = core::ToLowerText(host), .port = scheme == "https" ? 443 : 80};
  if (!port.empty()) {
    auto n = core::ParseInt(port);
    if (!n || *n < 1 || *n > 65535) return core::Fail(std::string(kBadURL));
    out.port = static_cast<int>(*n);
  }
  return out;
}

core::Result<std::vector<std::string>> systemResolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return core::Fail("Could not resolve host: " + host);
  }
  std::vector<std::string> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (a->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    } else if (a->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  freeaddrinfo(found);
  return out;
}

// pinsFor finds the addresses a link's host stands for and pins those on
// the internet; an error says why there is none.
core::Result<std::vector<http::Pin>> pinsFor(const RemoteURL& u, bool redirected, const RemoteNet& net) {
  auto addresses = net.Resolve ? net.Resolve(u.host) : systemResolve(u.host);
  if (!addresses) return core::Fail("failed to fetch URL: " + addresses.error().message());
  std::vector<http::Pin> pins;
  std::string refused;
  AddressPlace place = AddressPlace::kNone;
  for (const std::string& a : *addresses) {
    const AddressPlace p = addressPlace(a);
    if (p == AddressPlace::kInternet) {
      pins.push_back(http::Pin{.host = u.host, .port = u.port, .address = net.Reach ? net.Reach(a) : a});
    } else if (refused.empty() && p != AddressPlace::kNone) {
      refused = a;
      place = p;
    }
  }
  if (!pins.empty()) return pins;
  if (refused.empty()) return core::Fail("failed to fetch URL: Could not resolve host: " + u.host);
  return core::Fail(fmt::format("refused: that link {} {} ({}); only links to the internet are fetched",
                                redirected ? "leads through a redirect to" : "points at",
                                place == AddressPlace::kThisComputer ? "this computer" : "your local network",
                                refused));
}

}  // namespace

core::Result<std::string> fetchRemoteXML(std::string_view text, const RemoteNet& net) {
  std::string url(core::TrimSpace(text));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Redirects are followed here, one at a time, so that each new address
  // is looked up and checked before anything is sent to it.
  for (int hop = 0;; ++hop) {
    auto parsed = readURL(url);
    if (!parsed) {
      if (hop == 0) return std::unexpected(parsed.error());
      return core::Fail("failed to fetch URL: a redirect to an address that is not http:// or https://");
    }
    auto pins = pinsFor(*parsed, hop > 0, net);
    if (!pins) return std::unexpected(pins.error());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return core::Fail("failed to fetch URL: timed out");
    http::Response res = http::Send({.url = url, .timeout = left, .body_limit = kRemoteLimit, .pins = std::move(*pins)});
    if (!res.redirect.empty()) {
      if (hop == kMaxRedirects) return core::Fail(fmt::format("failed to fetch URL: more than {} redirects", kMaxRedirects));
      url = std::move(res.redirect);
      continue;
    }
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
}

}  // namespace vantorel::web
