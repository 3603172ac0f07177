/*
 * Checks the exact JSON text of an entry, once with everything optional left at its default and
 * once with every field set. The comparison is on the whole string, so member order counts too.
 */
#include "story/entry.h"

#include <gtest/gtest.h>

namespace vantorel::story {
namespace {

std::string JSON(const Entry& e) {
  core::JSONWriter w;
  WriteJSON(w, e);
  return w.Take();
}

TEST(StoryEntry, JSONKeysAndOmissions) {
  Entry bare{.T = -1.5, .Kind = "warning", .Text = "The floor <shakes> & cracks"};
  // The writer escapes <, > and &, even though JSON does not require it.
  EXPECT_EQ(JSON(bare),
            R"({"t":-1.5,"kind":"warning","text":"The floor \u003cshakes\u003e \u0026 cracks","names":null})");

  Entry full{.T = 12,
             .Kind = "ability",
             .Text = "Gorak uses Smash",
             .Names = {"Gorak"},
             .Hits = 3,
             .Lasts = 10.5,
             .Effect = "damage, curable",
             .Cured = 2};
  EXPECT_EQ(JSON(full), R"({"t":12,"kind":"ability","text":"Gorak uses Smash","names":["Gorak"],"hits":3,"lasts":10.5,)"
                        R"("effect":"damage, curable","cured":2})");
}

}  // namespace
}  // namespace vantorel::story
