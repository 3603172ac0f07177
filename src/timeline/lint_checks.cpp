#include "timeline/lint.h"

// The checks that Linter::run calls in their fixed order. None finds
// anything yet: a guide that loads gives no findings until a check is
// written here.
namespace vantorel::timeline::internal {

void Linter::checkOneBlock(int64_t) {}
void Linter::checkOffLine(int64_t) {}
void Linter::checkStartAlways(int64_t) {}
void Linter::checkWipeStop(int64_t) {}
void Linter::checkEmptyItem(int64_t, int64_t) {}
void Linter::checkHashtag(int64_t) {}
void Linter::checkVLKey(int64_t) {}
void Linter::checkFolder() {}
void Linter::checkTimer(const Timeline&) {}
void Linter::checkDoesNothing(const Timeline&, const Alert&) {}
void Linter::checkCapture(const Timeline&, const Alert&) {}
void Linter::checkYou(const Timeline&, const Alert&) {}
void Linter::checkSamePattern(const Timeline&, const Alert&) {}
void Linter::checkCase(int64_t) {}

}  // namespace vantorel::timeline::internal
