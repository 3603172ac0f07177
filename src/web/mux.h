#ifndef VANTOREL_WEB_MUX_H_
#define VANTOREL_WEB_MUX_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "web/request.h"

namespace vantorel::web {

// Mux picks a handler by method and path, with the rules of Go's ServeMux
// (1.22), which the dashboard's route table is written for.
//
// A pattern is an optional method and a space, then a path of segments:
//   - a literal segment matches itself (compared after percent-decoding
//     the request's segment, so "%2F" stays inside one segment);
//   - "{name}" matches exactly one segment, whose text the handler reads
//     with Request::PathValue;
//   - "{name...}", last only, matches the rest of the path;
//   - "{$}", last only, matches only the path that ends there ("/{$}" is
//     the root alone);
//   - a path ending in "/" matches every path below it.
// When several patterns match, the most specific wins, whatever the order
// of registration: a literal beats a wildcard at the first segment where
// they differ, and a one-segment wildcard beats a subtree. A pattern with
// a method beats one without; a GET pattern answers HEAD too (the HTTP
// layer then sends no body). A path that only patterns of other methods
// match is answered 405 with "Allow" naming them; anything else 404
// "404 page not found".
//
// Not safe to register while serving; serving is read-only and may run on
// many threads.
class Mux {
 public:
  Mux();
  ~Mux();
  Mux(Mux&&) noexcept;
  Mux& operator=(Mux&&) noexcept;

  // Handle registers a pattern. Errors: a malformed pattern, or one that
  // matches exactly what an earlier one matches ("pattern %q conflicts
  // with %q").
  core::Status Handle(std::string_view pattern, Handler h);

  // Serve answers the request with the chosen handler, after setting the
  // request's path values.
  void Serve(const Request& r, Response& w) const;

 private:
  struct Node;
  struct Entry;
  const Entry* match(std::string_view method, std::string_view path, std::vector<std::string>& values) const;
  std::string allowed(std::string_view path) const;

  std::map<std::string, std::unique_ptr<Node>, std::less<>> roots_;  // by method; "" for any
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_MUX_H_
