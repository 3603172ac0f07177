#ifndef VANTOREL_UPDATE_SERVICE_H_
#define VANTOREL_UPDATE_SERVICE_H_

#include <optional>
#include <string>

#include "core/time.h"
#include "update/update.h"

// The self-updater keeps the program up to date from the release feed.
namespace vantorel::update {

// State is what the updater knows, as the settings page shows it.
struct State {
  std::string Current;             // the running version
  std::optional<Manifest> Latest;  // a newer release found by the last check
  bool Skipped = false;            // Latest is the version the user skipped
  bool Checking = false;
  bool Installing = false;
  double Progress = 0;  // share of the download received, 0 to 1
  core::Time Checked;   // when the last check ended
  std::string Error;    // the last failure
  std::string Message;  // the last outcome to tell
  bool AutoCheck = false;
  bool Test = false;  // test releases are looked for
  bool CanUpdate = false;
  std::string Previous;  // the version an install replaced
  bool CanGoBack = false;
  std::string UpdatedFrom;  // the version this run was updated from
  std::string Notes;        // what's new in the running version
  bool Dismissed = false;   // the notice is hidden for this run
};

}  // namespace vantorel::update

#endif  // VANTOREL_UPDATE_SERVICE_H_
