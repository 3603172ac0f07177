#ifndef VANTOREL_WEB_PANELS_FAMILY_H_
#define VANTOREL_WEB_PANELS_FAMILY_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/settings.h"
#include "core/error.h"
#include "web/live_panels.h"
#include "web/request.h"

// The Live page's panels family: the two panel sets and the
// switch-by-itself setting, kept in the settings file, and the cards a
// guide adds to them.
namespace vantorel::web {

class Hub;
class Pages;
class RouteTable;

// PanelsFamily answers the panel routes (web/live_panels.cpp) over the
// settings file (its path may be empty: the defaults, nothing kept) and
// tells the pages through the hub (may be absent). It keeps no state of
// its own: the settings file is read at each call.
class PanelsFamily {
 public:
  PanelsFamily(const config::Settings& settings, Hub* hub, const Pages& pages)
      : settings_(settings), hub_(hub), pages_(pages) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // livePanels gives a set ("fight", else "zone") as the settings file
  // holds it, cleaned, or its defaults when none is stored or the file
  // can't be read; liveSwap the switch-by-itself setting (off likewise).
  std::vector<config::LivePanel> livePanels(std::string_view set) const;
  bool liveSwap() const;
  // hasCard tells whether either set has a named card of that name
  // (without regard to case).
  bool hasCard(std::string_view name) const;
  // addCard appends a named card to the Fight set and tells the pages
  // ("panels"); false when the name is empty or already there, or there is
  // no settings file. Error: the set is full, or the settings write's.
  core::Result<bool> addCard(std::string_view name) const;
  // cardLint warns about the Live page cards a guide's text sends to that
  // neither set has.
  std::vector<LintView> cardLint(std::string_view text) const;
  // addCards adds the card each alert line of a saved trigger item names
  // (item of section in the guide's text) and gives the note for the save
  // message: a sentence per card added or refused; empty when no card is
  // named, every one is there already, or the item isn't there.
  std::string addCards(std::string_view text, int64_t section, int64_t item) const;

 private:
  void handleLivePanels(const Request& r, Response& w) const;
  void handleLiveSwap(const Request& r, Response& w) const;
  void handleLiveCard(const Request& r, Response& w) const;

  const config::Settings& settings_;  // the panel sets and the swap switch
  Hub* hub_;
  const Pages& pages_;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_PANELS_FAMILY_H_
