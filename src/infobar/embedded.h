#ifndef VANTOREL_INFOBAR_EMBEDDED_H_
#define VANTOREL_INFOBAR_EMBEDDED_H_

#include <span>

#include "core/embed.h"

namespace vantorel::infobar::internal {

// EmbeddedFont holds the built-in TrueType fonts, generated at build time
// from the system's DejaVu Sans: "DejaVuSans.ttf" and "DejaVuSans-Bold.ttf".
std::span<const core::EmbeddedFile> EmbeddedFont();

}  // namespace vantorel::infobar::internal

#endif  // VANTOREL_INFOBAR_EMBEDDED_H_
