#ifndef VANTOREL_WEB_FILES_H_
#define VANTOREL_WEB_FILES_H_

#include <span>
#include <string>
#include <string_view>

#include "core/embed.h"
#include "web/request.h"

// The dashboard's static files: only the files compiled into the program
// are ever served, never anything on disk.
namespace vantorel::web {

// cleanPath gives the shortest path equal to a slash-rooted one: repeated
// slashes become one, "." segments go, and ".." takes away the segment
// before it (never climbing above the root). "/a/../b/./c//" gives "/b/c".
std::string cleanPath(std::string_view path);

// contentType gives the type of a file by its name, or, for a name the
// table doesn't know, by its bytes: text when they are UTF-8 without NUL.
std::string contentType(std::string_view name, std::string_view data);

// serveEmbedded answers the embedded static file whose name (its path below
// the static folder) equals the cleaned path exactly: its type by name, a
// single byte range when asked ("Range: bytes=0-9" gives 206), and 404 for
// anything else (a folder included: there are no listings). Each file
// carries an ETag made from its bytes (a different one for its gzip form):
// a request whose If-None-Match names it gets 304 with no body, and an
// If-Range that names it lets the range through. A text file goes out
// gzip-compressed (made once, at the strongest level) when the request
// accepts gzip and asks for no range.
void serveEmbedded(const Request& r, Response& w, std::string_view path);
// The same over another set of compiled-in files (the help pictures).
void serveEmbedded(const Request& r, Response& w, std::string_view path, std::span<const core::EmbeddedFile> files);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_FILES_H_
