#ifndef VANTOREL_GUI_PLACEMENT_H_
#define VANTOREL_GUI_PLACEMENT_H_

#include <vector>

#include "image/image.h"
#include "plat/ui.h"

// Where the shell's windows go on the desktop's monitors, and the
// program's icon.
namespace vantorel::gui {

// OnScreen tells whether the rectangle (its width and height taken as at
// least 1) overlaps any monitor.
bool OnScreen(const std::vector<plat::Monitor>& monitors, int x, int y, int width, int height);

// Primary gives the primary monitor's area (the first monitor when none is
// marked; 1920 x 1080 when there is none).
plat::Rect Primary(const std::vector<plat::Monitor>& monitors);

// DefaultBarRect is a bar's default place on the primary screen of width
// SW and height SH: the smaller of SW - 40 and 1200 wide, centred, its top
// at SH x def_y (the fraction cut), def_h high.
plat::Rect DefaultBarRect(const plat::Rect& screen, double def_y, int def_h);

// ClearOfMainWindow gives a bar's default rectangle on the primary screen
// moved off the main window's own default place (80 px from the screen's
// top right), whose overlay rows it would otherwise cover and whose clicks
// it would take while unlocked: when the two overlap, the bar keeps its
// top and height and takes the width left of the main window, 20 px from
// either side. A bar that would be narrower than its minimum stays as it
// was.
plat::Rect ClearOfMainWindow(const plat::Rect& screen, const plat::Rect& bar);

// KeepOnScreen moves a rectangle of which less than kGrabW x kGrabH shows
// on the monitor it overlaps most (a sliver at a screen's edge) wholly
// onto that monitor, as far as its size allows; one that shows more, or
// overlaps no monitor, is given back as it is.
inline constexpr int kGrabW = 40, kGrabH = 24;
plat::Rect KeepOnScreen(const std::vector<plat::Monitor>& monitors, const plat::Rect& r);

// The smallest sizes the player may give the meter and the bars.
inline constexpr plat::Point kMeterMinSize{240, 100};
inline constexpr plat::Point kBarMinSize{200, 20};

// AppIcon draws the program's icon, size x size pixels: made in memory,
// so that no file of it is ever written where another user could replace
// it.
image::Image AppIcon(int size);

}  // namespace vantorel::gui

#endif  // VANTOREL_GUI_PLACEMENT_H_
