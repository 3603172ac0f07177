#include "timeline/model.h"

#include <fmt/format.h>

namespace vantorel::timeline {

std::string Error::String() const { return fmt::format("line {}: {}", Line, Msg); }

}  // namespace vantorel::timeline
