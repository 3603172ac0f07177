#ifndef VANTOREL_TIMELINE_CARD_H_
#define VANTOREL_TIMELINE_CARD_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::timeline {

// CleanCard gives a Live-page card's name as the system keeps it: runs of
// white space made one blank and the ends trimmed; a name still longer
// than 40 characters keeps its first 40, trimmed again. The alerts' card
// setting and the dashboard's cards both name cards this way, so the two
// always agree.
std::string CleanCard(std::string_view name);

// CleanText is CleanCard's rule for any limit: runs of white space made one
// blank, the ends trimmed, and at most max_chars code points, trimmed again.
std::string CleanText(std::string_view text, size_t max_chars);

}  // namespace vantorel::timeline

#endif  // VANTOREL_TIMELINE_CARD_H_
