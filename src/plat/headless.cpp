/*
 * Provides audio output for a machine without sound: plays report success, and the images are
 * dropped.
 */
#include "plat/headless.h"

namespace vantorel::plat {

namespace {

class HeadlessAudio final : public Audio {
 public:
  bool Play(Stream, std::span<const uint8_t>) override { return true; }
  void Flush(Stream) override {}
  bool Reached() const override { return false; }
};

}  // namespace

std::shared_ptr<Audio> NewHeadlessAudio() { return std::make_shared<HeadlessAudio>(); }

}  // namespace vantorel::plat
