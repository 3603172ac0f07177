#ifndef VANTOREL_WEB_REQUEST_H_
#define VANTOREL_WEB_REQUEST_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

// The dashboard's view of one HTTP exchange, apart from the library that
// carries it: handlers, the guard and the renderer work on these, so they
// are tested without a network.
namespace vantorel::web {

// Headers is an ordered list of header fields; names compare without
// regard to case.
class Headers {
 public:
  // Get gives the first value of a field, or an empty text.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Set replaces every value of a field with one; Add appends one more.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Request is one request as the server read it.
struct Request {
  std::string method;  // "GET"
  std::string target;  // as sent: "/live?x=1"
  Headers headers;
  std::string body;
  std::string peer;  // the remote address, without port ("127.0.0.1", "::1")

  // Path is the target's path, percent-decoded.
  std::string Path() const;
  // Query gives the first value of a query parameter, decoded, or empty.
  std::string Query(std::string_view key) const;
  // HasQuery tells whether the query names the parameter, even empty.
  bool HasQuery(std::string_view key) const;
  // PathValue gives the text that a wildcard of the route's pattern
  // ("{session}") matched, or empty.
  std::string PathValue(std::string_view name) const;

  // The wildcards' texts, set by the router just before it calls the
  // route's handler (the handler sees the request as const).
  mutable std::vector<std::pair<std::string, std::string>> pathValues;
};

// Response is what a handler answers; the server writes it out whole.
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // Upgrade asks the server to turn the connection into a WebSocket of
  // the hub (set by the /ws route only, after its checks).
  bool upgrade = false;

  void Write(std::string_view s) { body.append(s); }
};

using Handler = std::function<void(const Request&, Response&)>;

// Error answers a plain-text failure: the status, the message and a line
// feed, with sniffing turned off.
void Error(Response& w, int status, std::string_view message);

// parseForm reads a URL-encoded form body (the first value of each key);
// nothing when an escape is broken.
std::optional<std::map<std::string, std::string>> parseForm(std::string_view body);

// parseFormPairs reads a URL-encoded form body with every value of every
// key, in the body's order (a key may repeat: the ticked boxes of one
// name); nothing when an escape is broken.
std::optional<std::vector<std::pair<std::string, std::string>>> parseFormPairs(std::string_view body);

// FormPart is one part of a multipart form: its field name, whether it is
// a file and the file's name, and its bytes (a view into the request's
// body, which must outlive it).
struct FormPart {
  std::string name;
  bool file = false;
  std::string filename;
  std::string_view body;
};

// isMultipart tells whether the request says its body is a
// multipart/form-data form.
bool isMultipart(const Request& r);

// readMultipart splits a multipart/form-data body into its parts, read in
// place. Errors: "not a multipart form", "the form names no boundary",
// "the form's parts are cut off or broken".
core::Result<std::vector<FormPart>> readMultipart(const Request& r);

// formField is a form's value of key; empty when the form lacks it.
std::string formField(const std::map<std::string, std::string>& form, std::string_view key);

// unquote trims white space, then double quotes at both ends (a path
// pasted with its quotes).
std::string unquote(std::string_view s);

// PercentDecode decodes %XX escapes (and "+" as a space when plus is
// set); a malformed escape is kept as it is.
std::string PercentDecode(std::string_view s, bool plus = false);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_REQUEST_H_
