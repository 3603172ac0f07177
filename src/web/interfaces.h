#ifndef VANTOREL_WEB_INTERFACES_H_
#define VANTOREL_WEB_INTERFACES_H_

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/error.h"
#include "triggers/faces.h"
#include "update/service.h"

// The dashboard reaches the live-alerting engine, the self-updater, the
// desktop shell and the loot engine only through these faces, so that it
// is built and tested without them and runs when any is absent. Every
// implementation guards itself: the dashboard calls in from any request
// task, holding no lock of its own. Errors are texts shown to the user as
// they come.
namespace vantorel::web {

// TriggerFaces are the faces of the live-alerting engine that the
// dashboard uses (triggers/faces.h); a null one is a part the run does not
// have, and all null is a run without the engine. It is made from a pointer
// to the engine, taking the faces of its parts, or to a test's fake,
// taking each face the object offers.
struct TriggerFaces {
  triggers::LiveAlerts* Alerts = nullptr;
  triggers::Sharing* Sharing = nullptr;
  triggers::GuideFiles* Guides = nullptr;
  triggers::Authoring* Authoring = nullptr;
  triggers::GuideEditing* Editing = nullptr;
  triggers::ActImport* Imports = nullptr;

  TriggerFaces() = default;
  TriggerFaces(std::nullptr_t) {}
  template <typename Engine>
    requires requires(Engine& e) { e.Guides(); e.Timelines(); e.Shares(); e.Imports(); }
  TriggerFaces(Engine* engine)
      : Alerts(engine ? &engine->Timelines() : nullptr),
        Sharing(engine ? &engine->Shares() : nullptr),
        Guides(engine ? &engine->Guides() : nullptr),
        Authoring(engine ? &engine->Guides() : nullptr),
        Editing(engine ? &engine->Guides() : nullptr),
        Imports(engine ? &engine->Imports() : nullptr) {}
  template <typename Engine>
  TriggerFaces(Engine* engine)
      : Alerts(faceOf<triggers::LiveAlerts>(engine)),
        Sharing(faceOf<triggers::Sharing>(engine)),
        Guides(faceOf<triggers::GuideFiles>(engine)),
        Authoring(faceOf<triggers::Authoring>(engine)),
        Editing(faceOf<triggers::GuideEditing>(engine)),
        Imports(faceOf<triggers::ActImport>(engine)) {
    static_assert(std::is_convertible_v<Engine*, triggers::LiveAlerts*> ||
                      std::is_convertible_v<Engine*, triggers::Sharing*> ||
                      std::is_convertible_v<Engine*, triggers::GuideFiles*> ||
                      std::is_convertible_v<Engine*, triggers::Authoring*> ||
                      std::is_convertible_v<Engine*, triggers::GuideEditing*> ||
                      std::is_convertible_v<Engine*, triggers::ActImport*>,
                  "not a trigger engine: it offers none of the faces");
  }

 private:
  template <typename Face, typename Engine>
  static Face* faceOf(Engine* engine) {
    if constexpr (std::is_convertible_v<Engine*, Face*>) {
      return engine;
    } else {
      return nullptr;
    }
  }
};

// UpdateControl is the self-updater. After each change of its state the
// updater's change listener tells the open pages.
class UpdateControl {
 public:
  virtual ~UpdateControl() = default;

  // Check looks for a newer release now; the outcome shows in State. A
  // stop request ends the look.
  virtual core::Status Check(std::stop_token stop) = 0;
  // Dismiss hides the update notice for this run.
  virtual void Dismiss() = 0;
  // GoBack returns to the previous version and restarts; refused during a
  // fight, an error when there is none.
  virtual core::Status GoBack() = 0;
  // Install downloads and installs the newer release and restarts into it;
  // refused during a fight. It takes long: progress shows in State.
  virtual core::Status Install(std::stop_token stop) = 0;
  // SetAutoCheck and SetTest turn automatic checks and the test feed on
  // or off, saved.
  virtual void SetAutoCheck(bool on) = 0;
  virtual void SetTest(bool on) = 0;
  // Skip skips the newest offered version, saved.
  virtual void Skip() = 0;
  // State copies the updater's state.
  virtual update::State State() = 0;
};

// WindowState is the state of a desktop overlay window.
struct WindowState {
  bool Visible = false;
  bool Locked = false;
  bool Exists = false;  // false: the dashboard shows no controls for it
};

// InfoBarControl is the desktop shell's info bar. The object that offers
// it may offer the optional faces below too: the dashboard asks with a
// dynamic_cast at each use and shows their controls only when it does.
class InfoBarControl {
 public:
  virtual ~InfoBarControl() = default;
  virtual WindowState InfoBarState() = 0;
  // Both save the choice.
  virtual void SetInfoBarLocked(bool on) = 0;
  virtual void SetInfoBarVisible(bool on) = 0;
};

// OverlayArranger moves the desktop overlays.
class OverlayArranger {
 public:
  virtual ~OverlayArranger() = default;
  virtual bool Arranging() = 0;
  // OverlaysOn reports whether any overlay is shown.
  virtual bool OverlaysOn() = 0;
  virtual void ResetOverlayPositions() = 0;
  virtual void SetArranging(bool on) = 0;
};

// TimerStripControl is the desktop shell's timer strip.
class TimerStripControl {
 public:
  virtual ~TimerStripControl() = default;
  virtual void SetTimerStripLocked(bool on) = 0;
  virtual void SetTimerStripVisible(bool on) = 0;
  virtual WindowState TimerStripState() = 0;
};

// TimerStripStyler chooses how the timer strip draws its timers: "rings",
// or the empty text for bars.
class TimerStripStyler {
 public:
  virtual ~TimerStripStyler() = default;
  virtual void SetTimerStripStyle(std::string_view style) = 0;
  virtual std::string TimerStripStyle() = 0;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_INTERFACES_H_
