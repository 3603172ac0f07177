#ifndef VANTOREL_APP_INFO_BAR_H_
#define VANTOREL_APP_INFO_BAR_H_

#include <functional>
#include <memory>
#include <mutex>

#include "app/shell.h"
#include "triggers/records.h"

// Where the info-bar messages made outside the trigger engine go: the
// timers' warnings and ends, and the desktop shell's bar test. The engine
// sends its own trigger bars itself.
namespace vantorel::app {

// InfoBar shows a message on the desktop shell's info bar (when it runs
// and the message names no Live page card) and on the dashboard's pages
// (once they are attached). Nothing for an empty text. Safe for use from
// any thread; the outputs are called with no lock held.
class InfoBar {
 public:
  using Pages = std::function<void(const triggers::BarMessage&)>;

  explicit InfoBar(std::shared_ptr<ShellLink> shell) : shell_(std::move(shell)) {}

  // AttachPages sends every later message to the dashboard's pages too.
  void AttachPages(Pages pages);
  void Show(const triggers::BarMessage& m) const;

 private:
  const std::shared_ptr<ShellLink> shell_;
  mutable std::mutex mu_;
  Pages pages_;  // guarded by mu_
};

}  // namespace vantorel::app

#endif  // VANTOREL_APP_INFO_BAR_H_
