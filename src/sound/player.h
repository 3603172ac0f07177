#ifndef VANTOREL_SOUND_PLAYER_H_
#define VANTOREL_SOUND_PLAYER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/sync.h"
#include "plat/audio.h"
#include "plat/voice.h"

// The program's own alert player: the four tones and the speech voice.
namespace vantorel::sound {

// ClampVolume keeps 1..100; any other volume is 100.
int64_t ClampVolume(int64_t volume);
// ClampRate holds a speech rate to -5..10.
int64_t ClampRate(int64_t rate);

// kMaxSpokenBytes bounds a spoken text: far more than any alert says.
inline constexpr size_t kMaxSpokenBytes = 1000;
// SpokenText is the text as it is spoken: whole when it is within
// kMaxSpokenBytes, else cut after the last whole word that fits (or, in a
// word that long, at the last whole character).
std::string SpokenText(std::string_view text);

// Player plays alert tones from memory and speaks texts, one per process.
// Tones are built once per volume change, never per play. Speech goes
// through a queue of 8 to the speech task, which alone uses the voice; a
// text that finds the queue full is dropped, so Speak never waits.
//
// Threads: any. Play and SetVolume take mu_; volume and rate are atomics
// the speech task reads before each text.
class Player {
 public:
  struct Parts {
    std::shared_ptr<plat::Audio> Audio;  // required
    plat::VoiceMaker NewVoice;           // absent: no speech engine
    core::Log Log;
  };
  explicit Player(Parts parts);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Start starts the speech task, which makes the voice; later calls do
  // nothing.
  void Start();
  // SetVolume stores ClampVolume of the volume and rebuilds the tones at
  // it.
  void SetVolume(int64_t volume);
  int64_t Volume() const { return volume_.load(); }
  // SetRate stores ClampRate of the rate for the next text.
  void SetRate(int64_t rate);
  int64_t Rate() const { return rate_.load(); }
  // Play plays a tone asynchronously; an unknown name plays nothing.
  void Play(std::string_view name);
  // Speak queues SpokenText of a text (logging when it was cut), first
  // stopping what is said when purge is set; with 8 texts waiting the text
  // is dropped.
  void Speak(std::string_view text, bool purge);
  // Audible tells whether the sound output reached a sound server.
  bool Audible() const { return p_.Audio->Reached(); }

 private:
  struct Speech {
    std::string text;
    bool purge = false;
  };
  void run(std::stop_token stop);

  const Parts p_;
  std::mutex mu_;
  std::map<std::string, std::vector<uint8_t>, std::less<>> wavs_;  // guarded by mu_
  std::atomic<int64_t> volume_{100};
  std::atomic<int64_t> rate_{2};
  core::BoundedQueue<Speech> say_{8};
  std::once_flag started_;
  std::jthread task_;  // last: stops first
};

// NewPlayer makes a player with the tones at volume 100, rate 2 and an
// empty speech queue.
std::shared_ptr<Player> NewPlayer(Player::Parts parts);

}  // namespace vantorel::sound

#endif  // VANTOREL_SOUND_PLAYER_H_
