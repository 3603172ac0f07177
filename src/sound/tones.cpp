/*
 * Synthesises the alert tones and packs them as WAV images. A tone is built by name from decaying
 * parts that are added into one buffer, so parts may overlap or leave silence between them. The
 * waves are kept at full level, and each call for an image scales them to its volume and writes
 * them as 16-bit mono at 22050 Hz behind a 44-byte header.
 */
#include "sound/tones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vantorel::sound {

namespace {

constexpr double kRate = 22050;

using Wave = double (*)(double phase);

double sine(double p) { return std::sin(2 * std::numbers::pi * p); }
// Phase is counted in cycles, not radians: the first half of each cycle is 1, the second -1.
double square(double p) { return p - std::floor(p) < 0.5 ? 1 : -1; }

// fade is the decay that reaches -60 dB at a part's end.
double fade(double t, double length) { return std::pow(0.001, t / length); }

// mix adds samples into the buffer from an offset, growing it as needed.
void mix(std::vector<double>& buf, size_t offset, const std::vector<double>& part) {
  // New room is filled with zeros, which is what makes the gaps between parts silent.
  if (buf.size() < offset + part.size()) buf.resize(offset + part.size());
  for (size_t i = 0; i < part.size(); ++i) buf[offset + i] += part[i];
}

void tone(std::vector<double>& buf, Wave wave, double f, double start, double length, double amplitude) {
  std::vector<double> part(static_cast<size_t>(kRate * length));
  for (size_t i = 0; i < part.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    part[i] = wave(t * f) * amplitude * fade(t, length);
  }
  mix(buf, static_cast<size_t>(kRate * start), part);
}

// sweep is a sawtooth gliding from f0 to f1 over half and back over the
// next half, then staying at f0.
void sweep(std::vector<double>& buf, double f0, double f1, double start, double half, double amplitude,
           double length) {
  std::vector<double> part(static_cast<size_t>(kRate * length));
  double phase = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double f = f0;
    // For the siren, half is 0.2 s: 600 Hz rises to 1000 at 0.2 s, is back at 600 at 0.4 s and
    // holds until 0.45 s.
    if (t < half) {
      f = f0 + (f1 - f0) * t / half;
    } else if (t < 2 * half) {
      f = f1 - (f1 - f0) * (t - half) / half;
    }
    // The phase is summed step by step, since t * f with a changing f would give a wrong pitch
    // during the glide.
    phase += f / kRate;
    part[i] = fade(t, length) * (2 * (phase - std::floor(phase)) - 1) * amplitude;
  }
  mix(buf, static_cast<size_t>(kRate * start), part);
}

std::vector<double> samples(std::string_view name) {
  std::vector<double> buf;
  if (name == "chime") {
    tone(buf, sine, 587.33, 0, 0.4, 0.35);
    tone(buf, sine, 880, 0.08, 0.4, 0.35);
  } else if (name == "siren") {
    sweep(buf, 600, 1000, 0, 0.2, 0.25, 0.45);
  } else if (name == "ping") {
    tone(buf, sine, 880, 0, 0.15, 0.4);
  } else if (name == "alarm") {
    // Each beep lasts 0.08 s and the next starts 0.12 s after it, leaving 0.04 s of silence.
    for (double start : {0.0, 0.12, 0.24}) tone(buf, square, 440, start, 0.08, 0.2);
  }
  return buf;
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}
void putTag(std::vector<uint8_t>& out, std::string_view tag) {
  for (char c : tag) out.push_back(static_cast<uint8_t>(c));
}

// wav scales, clamps and truncates the samples into an image.
std::vector<uint8_t> wav(const std::vector<double>& s, double volume) {
  const auto data = static_cast<uint32_t>(2 * s.size());
  std::vector<uint8_t> out;
  out.reserve(44 + data);
  putTag(out, "RIFF");
  // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44.
  put32(out, 36 + data);
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, 22050);
  put32(out, 44100);
  put16(out, 2);
  put16(out, 16);
  putTag(out, "data");
  put32(out, data);
  for (double v : s) {
    // The clamp keeps overlapping parts from overflowing 16 bits, and the cast drops the fraction:
    // 0.4 at volume 1 is 13106.8 and becomes 13106.
    const auto q = static_cast<int16_t>(std::clamp(v * volume, -1.0, 1.0) * 32767);
    put16(out, static_cast<uint16_t>(q));
  }
  return out;
}

}  // namespace

bool Known(std::string_view name) { return std::find(Tones.begin(), Tones.end(), name) != Tones.end(); }

std::vector<uint8_t> WAV(std::string_view name, double volume) {
  // The waves are the same at every volume: synthesised once, on first use.
  static const std::array<std::vector<double>, Tones.size()> waves = [] {
    std::array<std::vector<double>, Tones.size()> w;
    for (size_t i = 0; i < Tones.size(); ++i) w[i] = samples(Tones[i]);
    return w;
  }();
  const auto it = std::find(Tones.begin(), Tones.end(), name);
  // An unknown name gives no bytes at all, not even a header.
  if (it == Tones.end()) return {};
  return wav(waves[static_cast<size_t>(it - Tones.begin())], volume);
}

}  // namespace vantorel::sound
