#include "triggers/records.h"

#include <array>

namespace vantorel::triggers {

std::span<const std::string_view> SoundChoices() {
  static constexpr std::array<std::string_view, 5> kChoices = {"none", "chime", "siren", "ping", "alarm"};
  return kChoices;
}

}  // namespace vantorel::triggers
