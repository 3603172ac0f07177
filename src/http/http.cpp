#include "http/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "core/shared_library.h"
#include "core/strings.h"

namespace vantorel::http {

namespace {

// Curl is the library's functions this client calls. The library (and
// the TLS, Kerberos, LDAP … libraries it pulls in) is loaded at the first
// request, so that runs that never go on the web do not load it at start.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_mime_init) mime_init = nullptr;
  decltype(&::curl_mime_free) mime_free = nullptr;
  decltype(&::curl_mime_addpart) mime_addpart = nullptr;
  decltype(&::curl_mime_name) mime_name = nullptr;
  decltype(&::curl_mime_data) mime_data = nullptr;
  decltype(&::curl_mime_headers) mime_headers = nullptr;
};

core::Result<Curl> loadCurl() {
  auto lib = core::SharedLibrary::Open("libcurl.so.4");
  if (!lib) return std::unexpected(lib.error());
  Curl c;
  for (const core::Status& s :
       {lib->Find("curl_global_init", c.global_init), lib->Find("curl_easy_init", c.easy_init),
        lib->Find("curl_easy_cleanup", c.easy_cleanup), lib->Find("curl_easy_setopt", c.easy_setopt),
        lib->Find("curl_easy_perform", c.easy_perform), lib->Find("curl_easy_getinfo", c.easy_getinfo),
        lib->Find("curl_easy_strerror", c.easy_strerror), lib->Find("curl_slist_append", c.slist_append),
        lib->Find("curl_slist_free_all", c.slist_free_all), lib->Find("curl_mime_init", c.mime_init),
        lib->Find("curl_mime_free", c.mime_free), lib->Find("curl_mime_addpart", c.mime_addpart),
        lib->Find("curl_mime_name", c.mime_name), lib->Find("curl_mime_data", c.mime_data),
        lib->Find("curl_mime_headers", c.mime_headers)}) {
    if (!s) return std::unexpected(s.error());
  }
  c.global_init(CURL_GLOBAL_DEFAULT);
  return c;
}

// curl loads the library once, on the first request; every later request
// gets the same functions or the same error.
const core::Result<Curl>& curl() {
  static const core::Result<Curl> lib = loadCurl();
  return lib;
}

// Transfer is what the callbacks of one request share.
struct Transfer {
  const Request* request;
  Response* response;
  size_t received = 0;  // body bytes of the current answer
  bool tooLarge = false;
  bool stopped = false;
  std::set<std::string> pinned;  // the addresses a pinned request may reach
  std::string refused;           // the address it was kept from
};

// addressText is an address in the form inet_ntop writes; empty for one
// that is none.
std::string addressText(std::string_view address) {
  const std::string text(address);
  char out[INET6_ADDRSTRLEN] = {0};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return inet_ntop(AF_INET6, &v6, out, sizeof out);
  return "";
}

// onOpenSocket makes the socket of each connection of a pinned request,
// only to the addresses it was given, whatever name the library looked up
// on its own.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* a) {
  auto* t = static_cast<Transfer*>(user);
  char text[INET6_ADDRSTRLEN] = {0};
  // The library keeps room for any address behind addr.
  const auto* raw = reinterpret_cast<const unsigned char*>(a) + offsetof(curl_sockaddr, addr);
  if (a->family == AF_INET && a->addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, raw, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  } else if (a->family == AF_INET6 && a->addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in{};
    std::memcpy(&in, raw, sizeof in);
    inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
  }
  if (!t->pinned.contains(text)) {
    t->refused = text[0] != '\0' ? text : "an address of another kind";
    return CURL_SOCKET_BAD;
  }
  return socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  // Every status line (after a redirect or a 100 Continue too) starts a new
  // answer; the last one counts.
  if (line.starts_with("HTTP/")) {
    const size_t sp = line.find(' ');
    const size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    t->response->reason = sp2 == std::string_view::npos ? "" : std::string(core::TrimSpace(line.substr(sp2 + 1)));
    t->response->body.clear();
    t->received = 0;
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (len > t->request->body_limit - t->received) {
    t->tooLarge = true;
    return 0;  // anything short of len stops the transfer
  }
  t->received += len;
  if (t->request->sink) {
    if (!t->request->sink(std::string_view(data, len))) {
      t->stopped = true;
      return 0;
    }
  } else {
    t->response->body.append(data, len);
  }
  return len;
}

Failure failureOf(CURLcode rc) {
  switch (rc) {
    case CURLE_OK: return Failure::kNone;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return Failure::kBadAddress;
    case CURLE_OPERATION_TIMEDOUT: return Failure::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return Failure::kConnect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR: return Failure::kTLS;
    default: return Failure::kOther;
  }
}

// Handle owns what one request allocates in the library.
struct Handle {
  explicit Handle(const Curl& lib) : api(lib), curl(lib.easy_init()) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (curl != nullptr) api.easy_cleanup(curl);
    api.mime_free(mime);
    api.slist_free_all(headers);
    api.slist_free_all(resolve);
  }
  const Curl& api;
  CURL* curl;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  curl_mime* mime = nullptr;
};

}  // namespace

std::string_view ReasonOf(long code) {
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

std::string Response::Status() const {
  const std::string_view r = reason.empty() ? ReasonOf(code) : std::string_view(reason);
  return r.empty() ? std::to_string(code) : fmt::format("{} {}", code, r);
}

std::string Mask(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& s : secrets) {
    if (s.empty()) continue;
    for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 5)) out.replace(at, s.size(), "xxxxx");
  }
  return out;
}

Response Send(const Request& request) {
  Response res;
  const core::Result<Curl>& lib = curl();
  if (!lib) {
    res.failure = Failure::kSetup;
    res.error = "cannot load libcurl: " + lib.error().message();
    return res;
  }
  const Curl& api = *lib;
  Handle h(api);
  if (h.curl == nullptr) {
    res.failure = Failure::kSetup;
    res.error = "no HTTP client";
    return res;
  }
  CURL* c = h.curl;
  for (const std::string& line : request.headers) h.headers = api.slist_append(h.headers, line.c_str());
  if (request.method == "POST") {
    if (request.form.empty()) {
      api.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
      // The library writes "multipart/form-data; boundary=" and a random
      // boundary of its own.
      h.mime = api.mime_init(c);
      for (const FormPart& p : request.form) {
        curl_mimepart* part = api.mime_addpart(h.mime);
        if (!p.name.empty()) api.mime_name(part, p.name.c_str());
        api.mime_data(part, p.data.data(), p.data.size());
        if (!p.headers.empty()) {
          curl_slist* partHeaders = nullptr;
          for (const std::string& line : p.headers) partHeaders = api.slist_append(partHeaders, line.c_str());
          api.mime_headers(part, partHeaders, 1);
        }
      }
      api.easy_setopt(c, CURLOPT_MIMEPOST, h.mime);
    }
  } else if (request.method != "GET") {
    api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  Transfer t{&request, &res};
  char errbuf[CURL_ERROR_SIZE] = {0};
  api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout).count()));
  // Only the web: neither the address nor a redirect may lead to a file or
  // another protocol.
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (request.follow_redirects) {
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  }
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (h.headers != nullptr) api.easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (!request.pins.empty()) {
    for (const Pin& p : request.pins) {
      const std::string address = addressText(p.address);
      if (address.empty()) continue;
      t.pinned.insert(address);
      const std::string entry = address.find(':') != std::string::npos
                                    ? fmt::format("{}:{}:[{}]", p.host, p.port, address)
                                    : fmt::format("{}:{}:{}", p.host, p.port, address);
      h.resolve = api.slist_append(h.resolve, entry.c_str());
    }
    // Nothing pinned that is an address: nothing may be reached.
    if (t.pinned.empty()) t.pinned.insert("-");
    api.easy_setopt(c, CURLOPT_RESOLVE, h.resolve);
    // A proxy would reach the host on its own.
    api.easy_setopt(c, CURLOPT_PROXY, "");
    api.easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    api.easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  }
  const CURLcode rc = api.easy_perform(c);
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &res.code);
  if (!request.follow_redirects && res.code >= 300 && res.code < 400) {
    char* to = nullptr;
    if (api.easy_getinfo(c, CURLINFO_REDIRECT_URL, &to) == CURLE_OK && to != nullptr) res.redirect = to;
  }
  if (rc == CURLE_OK) return res;
  if (!t.refused.empty()) {
    res.failure = Failure::kConnect;
    res.error = "not a pinned address: " + t.refused;
    return res;
  }
  if (t.tooLarge) {
    res.failure = Failure::kTooLarge;
    res.error = fmt::format("answer larger than {} bytes", request.body_limit);
  } else if (t.stopped) {
    res.failure = Failure::kStopped;
    res.error = "transfer stopped by its writer";
  } else {
    res.failure = failureOf(rc);
    res.error = Mask(errbuf[0] != '\0' ? errbuf : api.easy_strerror(rc), request.secrets);
  }
  return res;
}

}  // namespace vantorel::http
