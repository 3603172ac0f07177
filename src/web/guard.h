#ifndef VANTOREL_WEB_GUARD_H_
#define VANTOREL_WEB_GUARD_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "web/request.h"

// The request guard in front of every route, the response compressor of
// the large loot routes, and the one outgoing fetch a dashboard form can
// start.
namespace vantorel::web {

// The texts of the guard's refusals (status 403).
inline constexpr std::string_view kForbiddenHost = "forbidden host";
inline constexpr std::string_view kCrossOriginWebSocket = "cross-origin websocket refused";
inline constexpr std::string_view kCrossOriginRequest = "cross-origin request refused";
inline constexpr std::string_view kOnlyThisPC = "Only the PC Vantorel runs on can do that";

// isLoopbackHost tells whether a host text, with or without port, names
// this machine: "localhost" in any case, or a loopback address
// (127.0.0.0/8, ::1).
bool isLoopbackHost(std::string_view host);

// isOwnHost tells whether a host text, with or without port, may name
// this dashboard on any bind: an IP address (IPv6 in brackets when a port
// follows), "localhost", the machine's host name or that name followed by
// ".local", in any case; an empty text too. Any other DNS name is not.
bool isOwnHost(std::string_view host, std::string_view machine);

// isLoopbackBind is isLoopbackHost of the bind address ("127.0.0.1" when
// empty).
bool isLoopbackBind(std::string_view bind);

// isLoopbackAddress tells whether a text is a loopback IP address (no
// port, no brackets); names and other text are not.
bool isLoopbackAddress(std::string_view ip);

// isLocalRequest tells whether the request comes from this PC: its peer
// address is a loopback address.
bool isLocalRequest(const Request& r);

// sameOrigin tells whether the request comes from a page of this
// dashboard, or from no page at all (no Origin).
bool sameOrigin(const Request& r);

// fromOwnPage tells whether a request was made by a page of this
// dashboard, for the few GETs that write: Sec-Fetch-Site "same-origin"
// when the browser sends that header, else an Origin, or failing that a
// Referer, whose host is the request's Host. A request with none of them
// is not.
bool fromOwnPage(const Request& r);

// writesOnGet tells whether a GET or HEAD request asks a route that
// writes (the guard's own list of them): such a request is refused to
// other devices as any POST is.
bool writesOnGet(const Request& r);

// admit runs the guard's checks on a request's header alone (the body is
// not needed, so the server runs it before reading one): true when the
// request may go on, else w holds the refusal.
bool admit(bool loopbackOnly, const Request& r, Response& w);

// guard wraps the route table. In order: a Host that is a DNS name other
// than this machine's (isOwnHost), or, with loopbackOnly set, one that is
// not a loopback host gets 403 "forbidden host"; a method other than
// GET and HEAD, or a GET that writes (writesOnGet), from a peer that is
// not this PC gets 403 "Only the PC Vantorel runs on can do that" (so a
// dashboard bound to another address lets other devices look, never
// change, whatever headers they send); a GET, HEAD or OPTIONS asking
// for a WebSocket upgrade from another origin gets 403 "cross-origin
// websocket refused"; any other method from another origin gets 403
// "cross-origin request refused". Every HTML answer of the routes then
// carries "X-Frame-Options: DENY" and "Content-Security-Policy:
// frame-ancestors 'none'": no page may be framed.
Handler guard(bool loopbackOnly, Handler next);

// acceptsGzip tells whether the client takes a gzip body: the first gzip
// coding of Accept-Encoding decides, by its q value when it has one.
bool acceptsGzip(const Request& r);

// gzipped wraps a handler: "Vary: Accept-Encoding" always, and a body
// compressed with gzip (fastest level, no Content-Length of the handler's)
// when the client takes it.
Handler gzipped(Handler next);

// AddressPlace is where an IP address leads.
enum class AddressPlace {
  kInternet,
  kThisComputer,  // loopback and unspecified addresses
  kLocalNetwork,  // private, link-local, unique-local, shared, multicast, broadcast
  kNone,          // not an IP address
};

// addressPlace judges an IP address (no brackets, no port); an IPv4
// address inside an IPv6 one (mapped, NAT64, 6to4) is judged as IPv4.
AddressPlace addressPlace(std::string_view ip);

// RemoteNet is how fetchRemoteXML finds the machine a link names.
struct RemoteNet {
  // Resolve gives the addresses a host name stands for (an IP address
  // stands for itself); absent: the system's resolver.
  std::function<core::Result<std::vector<std::string>>(const std::string& host)> Resolve;
  // Reach gives the address a checked address is connected at; absent:
  // the address itself. Tests stand a server on this machine in for one
  // on the internet.
  std::function<std::string(const std::string& address)> Reach;
};

// The largest file fetchRemoteXML accepts.
inline constexpr size_t kRemoteLimit = 10 << 20;

// fetchRemoteXML gets an http:// or https:// address (10 s for the whole
// request, redirects included, at most 10 MiB) and gives the body as
// text. Only machines on the internet are asked: the host's addresses
// are looked up and checked before connecting, the connection goes only
// to a checked address, and each redirect (at most 10) is checked again.
// Errors: "enter a full http:// or https:// URL", "refused: that link
// points at this computer (<address>); only links to the internet are
// fetched" (or "your local network", or "leads through a redirect to"),
// "failed to fetch URL: <cause or status>", "failed to read URL content:
// <cause>", "remote file is larger than 10 MB".
core::Result<std::string> fetchRemoteXML(std::string_view url, const RemoteNet& net = {});

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_GUARD_H_
