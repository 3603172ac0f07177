#ifndef VANTOREL_WEB_VIEW_H_
#define VANTOREL_WEB_VIEW_H_

#include <kainjow/mustache.hpp>

// Page view records: the templates are logic-less mustache, HTML-escaping
// every {{field}}; a view is the data they read.
namespace vantorel::web {

using View = kainjow::mustache::data;
using ViewList = kainjow::mustache::list;

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_VIEW_H_
