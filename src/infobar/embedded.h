#ifndef VANTOREL_INFOBAR_EMBEDDED_H_
#define VANTOREL_INFOBAR_EMBEDDED_H_

#include <span>

#include "core/embed.h"

namespace vantorel::infobar::internal {

// EmbeddedFont holds the one built-in TrueType font (generated at build
// time from the system's DejaVu Sans).
std::span<const core::EmbeddedFile> EmbeddedFont();

}  // namespace vantorel::infobar::internal

#endif  // VANTOREL_INFOBAR_EMBEDDED_H_
