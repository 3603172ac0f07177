#ifndef VANTOREL_SIDES_LISTS_H_
#define VANTOREL_SIDES_LISTS_H_

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/embed.h"

// The built-in boss lists: text files compiled into the program, each line
// "zone<TAB>boss[<TAB>encounter name]". A zone that is listed is listed in
// full: any other mob in it is trash. The zone is the base name without the
// bracketed instance, so every version of a dungeon shares one list.
namespace vantorel::sides {

// Listed reports whether the zone's base name has a built-in list.
bool Listed(std::string_view zone);

// EncounterTitle gives the encounter name the zone's list gives the mob,
// else the mob's own name.
std::string EncounterTitle(std::string_view zone, std::string_view mob);

// EncounterMobs gives the mobs the zone's list groups under the title (the
// leading mob first), else a list holding the title alone.
std::vector<std::string> EncounterMobs(std::string_view zone, std::string_view title);

namespace internal {

// ZoneList is the list of one base zone name.
struct ZoneList {
  // boss -> encounter name, "" when its line has none
  std::map<std::string, std::string, std::less<>> title;
  // encounter name -> bosses in line order
  std::map<std::string, std::vector<std::string>, std::less<>> groups;
};

// BossLists maps a base zone name to its list.
using BossLists = std::map<std::string, ZoneList, std::less<>>;

// ParseLists reads list files in name order; a later line for the same zone
// and boss replaces an earlier one.
BossLists ParseLists(std::span<const core::EmbeddedFile> files);

// BuiltinListFiles are the list files compiled into the program.
std::span<const core::EmbeddedFile> BuiltinListFiles();

// listOf gives the list of the zone's base name, or null.
const ZoneList* listOf(std::string_view zone);

// ScopedLists puts other lists in place of the built-in ones for its
// lifetime, so that tests do not depend on the shipped data. Not for use
// while other threads read the lists.
class ScopedLists {
 public:
  explicit ScopedLists(BossLists lists);
  ~ScopedLists();
  ScopedLists(const ScopedLists&) = delete;
  ScopedLists& operator=(const ScopedLists&) = delete;

 private:
  BossLists lists_;
  const BossLists* previous_;
};

}  // namespace internal

}  // namespace vantorel::sides

#endif  // VANTOREL_SIDES_LISTS_H_
