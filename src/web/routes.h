#ifndef VANTOREL_WEB_ROUTES_H_
#define VANTOREL_WEB_ROUTES_H_

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "web/request.h"

namespace vantorel::web {

// RouteInfo is one row of the dashboard's route table as tests and tools
// see it: the method, the path pattern and the name of the handler.
struct RouteInfo {
  std::string_view Method;
  std::string_view Path;
  std::string_view Handler;
};

// memberHandler calls a family's member handler.
template <typename Family>
Handler memberHandler(const Family* family, void (Family::*fn)(const Request&, Response&) const) {
  return [family, fn](const Request& r, Response& w) { (family->*fn)(r, w); };
}

// RouteTable collects the rows of the route table while the server is
// made: the server adds its own rows and each handler family its own. A
// route is named only where it is added. Not safe for concurrent use; read-only
// once the server is made.
class RouteTable {
 public:
  RouteTable() = default;
  RouteTable(const RouteTable&) = delete;
  RouteTable& operator=(const RouteTable&) = delete;

  // Add registers a handler for a method and a path pattern (the router's
  // syntax) under the handler's name. A handler that serves two methods is
  // added once per method.
  void Add(std::string_view method, std::string_view path, std::string_view name, Handler h);
  // Add registers a family's member handler; the family outlives the
  // table's handlers.
  template <typename Family>
  void Add(std::string_view method, std::string_view path, std::string_view name, const Family* family,
           void (Family::*fn)(const Request&, Response&) const) {
    Add(method, path, name, memberHandler(family, fn));
  }
  // RaiseBodyLimit gives a route without wildcards a request body limit
  // of its own, above the HTTP layer's one for every route.
  void RaiseBodyLimit(std::string_view method, std::string_view path, uint64_t limit);
  // BodyLimit is the limit a request's method and path have of their own;
  // 0 when theirs is the common one.
  uint64_t BodyLimit(std::string_view method, std::string_view path) const;

  // Rows gives every row, in the order of registration.
  std::span<const RouteInfo> Rows() const { return infos_; }
  // HandlerAt gives the handler of the row at the same position of Rows.
  const Handler& HandlerAt(size_t i) const { return rows_[i].handler; }

 private:
  struct Row {
    std::string method, path, name;
    Handler handler;
  };
  std::deque<Row> rows_;  // a deque: the infos view its texts
  std::vector<RouteInfo> infos_;
  struct Limit {
    std::string method, path;
    uint64_t bytes = 0;
  };
  std::vector<Limit> limits_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ROUTES_H_
