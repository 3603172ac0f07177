#ifndef VANTOREL_PLAT_HEADLESS_H_
#define VANTOREL_PLAT_HEADLESS_H_

#include <memory>

#include "plat/audio.h"

// The sound output of a machine where no sound server answers.
namespace vantorel::plat {

// NewHeadlessAudio accepts every image and drops it; Reached is false.
std::shared_ptr<Audio> NewHeadlessAudio();

}  // namespace vantorel::plat

#endif  // VANTOREL_PLAT_HEADLESS_H_
