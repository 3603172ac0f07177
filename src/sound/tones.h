#ifndef VANTOREL_SOUND_TONES_H_
#define VANTOREL_SOUND_TONES_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The four built-in alert tones, synthesised in memory as WAV images.
namespace vantorel::sound {

// Tones are the alert tones' names, in order.
inline constexpr std::array<std::string_view, 4> Tones = {"chime", "siren", "ping", "alarm"};

// Known tells whether a name is one of the tones.
bool Known(std::string_view name);

// WAV gives the image of a tone at a volume from 0 to 1: a 44-byte header
// and 16-bit mono samples at 22,050 Hz, little-endian. An unknown name
// gives no bytes.
std::vector<uint8_t> WAV(std::string_view name, double volume);

}  // namespace vantorel::sound

#endif  // VANTOREL_SOUND_TONES_H_
