#ifndef VANTOREL_TIMELINE_EXPANDER_H_
#define VANTOREL_TIMELINE_EXPANDER_H_

#include <string>
#include <string_view>

#include "timeline/match_line.h"
#include "timeline/model.h"

// What a running clock's texts read: capture references ("$name",
// "$name:short", "$me"), lookups ("${list:row}", "${show:field}",
// "${map:key}") from the clock's lists, shows and the block's maps, and
// colours. It holds no state of its own beyond the scene it reads the
// player's name from.
namespace vantorel::timeline::internal {

class Scene;
struct Clock;
struct Row;

class Expander {
 public:
  // The scene must outlive the expander.
  explicit Expander(const Scene& scene) : scene_(scene) {}

  // expandWith fills a text's lookups (with a clock only) and capture
  // references in; a reference to a capture the set lacks stays as
  // written, or reads "0" in field mode.
  std::string expandWith(const Clock* c, std::string_view text, const Vars& vars, bool field) const;
  std::string expand(const Clock& c, std::string_view text, const Vars& vars) const {
    return expandWith(&c, text, vars, false);
  }
  // val is the value of one operand: an unknown capture reads "".
  std::string val(const Clock& c, std::string_view text, bool quoted, const Vars& vars) const;
  // lookup answers what stands between "${" and "}" from the clock's
  // lists, one-value shows and the block's maps.
  std::string lookup(const Clock& c, std::string_view inner, const Vars& vars) const;
  // color is the first of the value and the block's colour that reads as
  // a colour, as "#rrggbb"; "" when neither does.
  std::string color(const Clock& c, std::string_view value, const Vars& vars) const;
  // rowText is what a row of a list shows; rowKey the row key a set of
  // captures gives.
  std::string rowText(const Clock& c, const Track& t, const Row& row) const;
  std::string rowKey(const Clock& c, const Track& t, const Vars& vars) const;

 private:
  const Scene& scene_;
};

}  // namespace vantorel::timeline::internal

#endif  // VANTOREL_TIMELINE_EXPANDER_H_
