#ifndef VANTOREL_HELP_EMBEDDED_H_
#define VANTOREL_HELP_EMBEDDED_H_

#include <span>

#include "core/embed.h"

// The files compiled in by the build: the pages folder (pages and
// "images/..." pictures, by path below the folder) and the program's
// licence text, when its source has a LICENSE file (else no file), and
// the licences of the browser libraries the dashboard serves.
namespace vantorel::help::internal {

std::span<const core::EmbeddedFile> EmbeddedPages();
std::span<const core::EmbeddedFile> EmbeddedLicence();
// The served browser libraries' licence files ("htmx.org-LICENSE").
std::span<const core::EmbeddedFile> EmbeddedVendorLicences();

}  // namespace vantorel::help::internal

#endif  // VANTOREL_HELP_EMBEDDED_H_
