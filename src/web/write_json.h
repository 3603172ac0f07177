#ifndef VANTOREL_WEB_WRITE_JSON_H_
#define VANTOREL_WEB_WRITE_JSON_H_

#include "core/json_record.h"
#include "web/request.h"

namespace vantorel::web {

// writeJSON answers a value as JSON and a line feed, with "<", ">" and "&"
// in texts escaped. It never fails: invalid UTF-8 goes out as U+FFFD, and
// NaN and infinities as 0.
template <typename T>
void writeJSON(Response& w, const T& v) {
  core::JSONWriter jw;
  core::EncodeJSON(jw, v);
  w.headers.Set("Content-Type", "application/json");
  w.body = jw.Take();
  w.body.push_back('\n');
}

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_WRITE_JSON_H_
