/*
 * Passes alerts to the Out callbacks: tones if their name is listed, call-outs if the repeat
 * filter admits them.
 */
#include "sound/announcer.h"

#include <algorithm>
#include <utility>

namespace vantorel::sound {

Announcer::Announcer(std::vector<std::string> tones, Out out) : tones_(std::move(tones)), out_(std::move(out)) {}

void Announcer::Play(std::string_view tone) const {
  if (!out_.Play || std::find(tones_.begin(), tones_.end(), tone) == tones_.end()) return;
  out_.Play(tone);
}

void Announcer::Say(std::string_view text) {
  // The filter is asked first, even when there is no Say callback.
  const Queue::Verdict v = speech_.Admit(text, Queue::Clock::now());
  if (!v.admitted || !out_.Say) return;
  out_.Say(text, v.purge);
}

}  // namespace vantorel::sound
