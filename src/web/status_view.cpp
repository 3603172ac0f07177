/*
 * Picks the status bar's sentence about the player's class. The source decides first; the class
 * itself is looked at only when the source is none of the four known words.
 */
#include "web/status_view.h"

namespace vantorel::web {

std::string classNote(std::string_view cls, std::string_view source) {
  if (source == "who") return "From a /whogroup or /whoraid line.";
  if (source == "you") {
    return "You said so. The log corrects it when it learns otherwise (your spells in a fight, a /whogroup).";
  }
  if (source == "spells") return "From your spells in a fight.";
  if (source == "remembered") {
    return "What you played the last time Vantorel saw you. The log corrects it when it learns otherwise.";
  }
  // Reached with an empty or unknown source.
  if (!cls.empty()) return "Your class, as far as the guides know.";
  return "Vantorel doesn't know your class yet, so class guides wait. Click to say it, or it's learned from your "
         "spells in a fight.";
}

}  // namespace vantorel::web
