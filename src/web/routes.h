#ifndef VANTOREL_WEB_ROUTES_H_
#define VANTOREL_WEB_ROUTES_H_

#include <span>
#include <string_view>

namespace vantorel::web {

// RouteInfo is one row of the dashboard's route table as tests and tools
// see it: the method, the path pattern and the name of the handler.
struct RouteInfo {
  std::string_view Method;
  std::string_view Path;
  std::string_view Handler;
};

// routeTable gives every row of the table, in the order of registration
// (a handler that serves two methods has a row for each).
std::span<const RouteInfo> routeTable();

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_ROUTES_H_
