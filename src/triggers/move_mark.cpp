#include "triggers/move_mark.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/file.h"
#include "core/strings.h"
#include "triggers/first_start.h"
#include "triggers/import_guide.h"

namespace vantorel::triggers {

void MoveMark::Note(std::string_view triggersFile) {
  std::lock_guard lock(mu_);
  path_ = internal::markerPath(triggersFile).string();
}

std::string MoveMark::path() {
  std::lock_guard lock(mu_);
  return path_;
}

bool MoveMark::Moved() {
  const std::string mark = path();
  if (mark.empty()) return false;
  auto text = core::ReadFile(mark);
  return text && text->find(kMoveSeen) == std::string::npos;
}

core::Status MoveMark::MoveNoticed() {
  if (!Moved()) return {};
  const std::string mark = path();
  const int fd = ::open(mark.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return core::Fail(core::OSError("open", mark, errno));
  const std::string line = "\n" + std::string(kMoveSeen) + internal::isoDay(wall_.Now()) + ".\n";
  const ssize_t n = ::write(fd, line.data(), line.size());
  const int err = errno;
  ::close(fd);
  if (n < 0) return core::Fail(core::OSError("write", mark, err));
  if (static_cast<size_t>(n) != line.size()) return core::Fail(core::OSError("write", mark, EIO));
  return {};
}

}  // namespace vantorel::triggers
