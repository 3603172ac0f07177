#ifndef VANTOREL_WEB_LIVE_PANELS_H_
#define VANTOREL_WEB_LIVE_PANELS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "core/json_record.h"
#include "timeline/guide.h"

// The Live page's two panel sets, the Fight set and the Zone set (for
// between fights), kept in the settings file: what a stored set may hold
// and what a set is when none is stored.
namespace vantorel::web {

inline constexpr std::string_view kFightSet = "fight";
inline constexpr std::string_view kZoneSet = "zone";
// A set holds at most this many panels.
inline constexpr size_t kMaxLivePanels = 12;

// defaultPanels gives a fresh copy of a set's defaults: the Fight set is
// hud "dps", hud "hps", hud "timers" and the info bar; the Zone set is one
// guide panel.
std::vector<config::LivePanel> defaultPanels(std::string_view set);

// cleanPanels keeps the panels of known kinds in order, each holding only
// the settings its kind and mode use, with allowed values; only the first
// table and the first guide stay, and at most 12 panels.
std::vector<config::LivePanel> cleanPanels(const std::vector<config::LivePanel>& panels);

// cleanWords gives a story filter as it is kept: runs of white space made
// one blank, at most 80 characters, trimmed.
std::string cleanWords(std::string_view words);

// PanelsMessage is the data of the message "panels": a set's new panels.
struct PanelsMessage {
  std::string Set;
  std::vector<config::LivePanel> Panels;
};

template <typename V, core::RecordOf<PanelsMessage> R>
void JSONFields(V& v, R& r) {
  v("set", r.Set);
  v("panels", r.Panels);
}

// LintView is one finding of a guide check as the guide pages show it.
struct LintView {
  int64_t Line = 0;
  std::string Level;  // "warning"
  std::string Msg;
  std::string Fix;   // its fix's button label; empty without a fix
  int64_t N = 0;     // its index in the list of findings it was taken from
  std::string Move;  // where the checker suggests moving the file
  std::string Path;  // the file to move
  std::string Card;  // the card's name as the guide writes it
};

template <typename V, core::RecordOf<LintView> R>
void JSONFields(V& v, R& r) {
  v("line", r.Line);
  v("level", r.Level);
  v("msg", r.Msg);
  v("fix", r.Fix, core::Omit::kEmpty);
  v("n", r.N, core::Omit::kEmpty);
  v("move", r.Move, core::Omit::kEmpty);
  v("path", r.Path, core::Omit::kEmpty);
  v("card", r.Card, core::Omit::kEmpty);
}

// cardFindings warns about every card a guide's alerts send to that the
// Live page lacks (hasCard says which it has): one warning per card name,
// compared without case, on the line of the first alert naming it; the
// sections in order, in each its timelines' alerts, then its trigger
// items'.
std::vector<LintView> cardFindings(const timeline::Guide& guide, const std::function<bool(std::string_view)>& hasCard);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_LIVE_PANELS_H_
