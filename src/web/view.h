#ifndef VANTOREL_WEB_VIEW_H_
#define VANTOREL_WEB_VIEW_H_

#include <string>
#include <utility>

#include <kainjow/mustache.hpp>

// Page view records: the templates are logic-less mustache, HTML-escaping
// every {{field}}; a view is the data they read.
namespace vantorel::web {

using View = kainjow::mustache::data;
using ViewList = kainjow::mustache::list;

// optionView is one <option> of a <select> as every options template
// reads it: {{value}}, {{label}} and {{#selected}}.
inline View optionView(std::string value, std::string label, bool selected) {
  View o;
  o.set("value", std::move(value));
  o.set("label", std::move(label));
  o.set("selected", View(selected));
  return o;
}

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_VIEW_H_
