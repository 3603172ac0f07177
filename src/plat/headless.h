#ifndef VANTOREL_PLAT_HEADLESS_H_
#define VANTOREL_PLAT_HEADLESS_H_

#include <memory>
#include <string_view>

#include "plat/audio.h"
#include "plat/ui.h"

// The backends of a machine with no sound server or no display.
namespace vantorel::plat {

// NewHeadlessAudio accepts every image and drops it; Reached is false.
std::shared_ptr<Audio> NewHeadlessAudio();

// NewHeadlessUi keeps the windows in memory (plat/memory.h). With a dump
// folder (made when missing) each window's pictures go there as PNG files
// named "<class>-<window>-<n>.png" (n from 1; past 500 only the last is
// kept, as "<class>-<window>-last.png") and every window operation is a
// line of "trace.txt". Without one, where no picture is seen, a window is
// painted at most twice a second, as it is then.
std::unique_ptr<Ui> NewHeadlessUi(std::string_view dump = "");

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_HEADLESS_H_
