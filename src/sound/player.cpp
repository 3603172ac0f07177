/*
 * Holds ready-made tone images and feeds spoken texts to one background task. SetVolume builds a
 * new set of WAV images and swaps it in under mu_, and Play looks its tone up under the same lock.
 * Speak only shortens a text and queues it. The task launched by Start makes the voice and gives
 * it each text with the volume and rate in force at that moment.
 */
#include "sound/player.h"

#include <string>
#include <utility>

#include "core/strings.h"
#include "sound/tones.h"

namespace vantorel::sound {

int64_t ClampVolume(int64_t volume) { return volume < 1 || volume > 100 ? 100 : volume; }

int64_t ClampRate(int64_t rate) { return rate < -5 ? -5 : rate > 10 ? 10 : rate; }

Player::Player(Parts parts) : p_(std::move(parts)) { SetVolume(100); }

Player::~Player() {
  say_.Close();
  // task_ stops and joins here, before the members it uses go.
}

std::shared_ptr<Player> NewPlayer(Player::Parts parts) { return std::make_shared<Player>(std::move(parts)); }

void Player::Start() {
  std::call_once(started_, [this] { task_ = std::jthread([this](std::stop_token stop) { run(stop); }); });
}

void Player::SetVolume(int64_t volume) {
  const int64_t v = ClampVolume(volume);
  volume_.store(v);
  std::map<std::string, std::vector<uint8_t>, std::less<>> wavs;
  // The images are built before the lock is taken, so a Play on another thread waits for the swap
  // alone; the old set is freed after the lock is released.
  for (std::string_view name : Tones) wavs.emplace(name, WAV(name, static_cast<double>(v) / 100));
  std::lock_guard lock(mu_);
  wavs_.swap(wavs);
}

void Player::SetRate(int64_t rate) { rate_.store(ClampRate(rate)); }

void Player::Play(std::string_view name) {
  std::lock_guard lock(mu_);
  auto it = wavs_.find(name);
  if (it == wavs_.end()) return;
  p_.Audio->Play(plat::Stream::kTone, it->second);
}

std::string SpokenText(std::string_view text) {
  if (text.size() <= kMaxSpokenBytes) return std::string(text);
  // The first byte left out; a character is never split.
  size_t cut = kMaxSpokenBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  constexpr std::string_view kBlanks = " \t\r\n";
  // The search begins at cut itself, so a word that ends exactly at the limit is kept. For "word "
  // repeated, the blank at 999 is found, the last letter is at 998, and 999 bytes remain.
  if (const size_t blank = text.find_last_of(kBlanks, cut); blank != std::string_view::npos) {
    const size_t end = text.find_last_not_of(kBlanks, blank);
    if (end != std::string_view::npos) return std::string(text.substr(0, end + 1));
  }
  // No word ends before the limit, so the cut falls inside one, at a character's first byte.
  return std::string(text.substr(0, cut));
}

void Player::Speak(std::string_view text, bool purge) {
  std::string said = SpokenText(text);
  if (said.size() < text.size()) {
    p_.Log.Info("[Sound] a spoken text of " + std::to_string(text.size()) + " bytes was cut to its first " +
                std::to_string(said.size()));
  }
  say_.TryPush(Speech{std::move(said), purge});
}

void Player::run(std::stop_token stop) {
  const core::Log log = p_.Log;
  auto failed = [log](const std::string& text, const core::Error& cause) {
    log.Error("[Sound] speak " + core::Quote(text) + ": " + cause.message());
  };
  std::unique_ptr<plat::Voice> voice;
  if (!p_.NewVoice) {
    log.Error("[Sound] no speech engine: none on this system");
  } else if (auto made = p_.NewVoice(failed); !made) {
    log.Error("[Sound] no speech engine: " + made.error().message());
  } else {
    voice = std::move(*made);
  }
  while (std::optional<Speech> s = say_.Pop(stop)) {
    // Without a voice texts are taken and dropped, so the queue never
    // stays full.
    if (voice == nullptr || s->text.find('\0') != std::string::npos) continue;
    voice->SetVolume(volume_.load());
    voice->SetRate(rate_.load());
    if (auto st = voice->Speak(s->text, s->purge); !st) failed(s->text, st.error());
  }
}

}  // namespace vantorel::sound
