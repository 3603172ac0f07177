#ifndef VANTOREL_TRIGGERS_MOVE_MARK_H_
#define VANTOREL_TRIGGERS_MOVE_MARK_H_

#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/time.h"

// The marker of the first-start move of the older trigger file into
// guides: whether the Triggers page should tell of the move, and the
// note that the player saw it.
namespace vantorel::triggers {

class MoveMark {
 public:
  explicit MoveMark(const core::Clock& wall) : wall_(wall) {}
  MoveMark(const MoveMark&) = delete;
  MoveMark& operator=(const MoveMark&) = delete;

  // Note records the marker's path beside the older trigger file.
  void Note(std::string_view triggersFile);
  // Moved reports whether the marker is there and does not yet say that
  // the notice was seen; MoveNoticed appends, once, that it was.
  bool Moved();
  core::Status MoveNoticed();

 private:
  std::string path();

  const core::Clock& wall_;
  std::mutex mu_;
  std::string path_;  // guarded by mu_; empty before Note
};

}  // namespace vantorel::triggers

#endif  // VANTOREL_TRIGGERS_MOVE_MARK_H_
