#ifndef VANTOREL_GUI_ARRANGER_H_
#define VANTOREL_GUI_ARRANGER_H_

#include <functional>
#include <memory>
#include <mutex>

#include "gui/arrange.h"

namespace vantorel::gui {

class GUIManager;

// Arranger is whether the overlays are being arranged (each unlocked for a
// while, with samples to show its size) and the box that says so.
class Arranger {
 public:
  // sync asks the GUI thread to bring the windows in line.
  Arranger(GUIManager& m, std::function<void()> sync);
  ~Arranger();
  Arranger(const Arranger&) = delete;
  Arranger& operator=(const Arranger&) = delete;

  // On and Set: any thread. Set asks the windows to follow.
  bool On();
  void Set(bool on);
  // Apply shows the box while arranging, making it the first time; a box
  // that cannot be made leaves arranging working without it, and the next
  // pass tries again (GUI thread).
  void Apply(bool on);
  // Box is the box, or null before it was made (GUI thread).
  ArrangeBar* Box() { return box_.get(); }

 private:
  GUIManager& m_;
  const std::function<void()> sync_;
  std::mutex mu_;    // a leaf
  bool on_ = false;  // guarded by mu_
  std::unique_ptr<ArrangeBar> box_;  // GUI thread only
};

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_ARRANGER_H_
