#ifndef VANTOREL_WEB_DOWNLOAD_NAME_H_
#define VANTOREL_WEB_DOWNLOAD_NAME_H_

#include <string>
#include <string_view>

#include "core/time.h"

namespace vantorel::web {

// logFileName gives the download name of a fight's title and start: the
// characters a file system or a header refuses (\ / : * ? " < > | and
// control characters) become "_", a non-zero start adds " 2024-03-07 2104"
// in local time, spaces are trimmed from both ends and ".txt" is appended.
std::string logFileName(std::string_view title, core::Time start);

// attachmentHeader gives the Content-Disposition value that downloads a file
// under name: an ASCII fallback (every non-ASCII character, quote, backslash
// or control character as "_") and the exact UTF-8 name percent-encoded.
std::string attachmentHeader(std::string_view name);

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_DOWNLOAD_NAME_H_
