/*
 * Writes a story entry as one JSON object in a fixed member order: the first four members always
 * appear, the other four only when set.
 */
#include "story/entry.h"

namespace vantorel::story {

void WriteJSON(core::JSONWriter& w, const Entry& e) {
  w.BeginObject();
  w.Field("t", e.T).Field("kind", e.Kind).Field("text", e.Text);
  if (e.Names.empty()) {
    // An empty list would come out as [], so the null is written by hand.
    w.Key("names").Null();
  } else {
    w.Field("names", e.Names);
  }
  using core::Omit;
  w.Field("hits", e.Hits, Omit::kEmpty)
      .Field("lasts", e.Lasts, Omit::kEmpty)
      .Field("effect", e.Effect, Omit::kEmpty)
      .Field("cured", e.Cured, Omit::kEmpty);
  w.EndObject();
}

}  // namespace vantorel::story
