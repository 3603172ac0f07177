#ifndef VANTOREL_ENGINE_PARSE_SUM_H_
#define VANTOREL_ENGINE_PARSE_SUM_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "models/encounter.h"
#include "sides/roles.h"

namespace vantorel::engine {

// ParseAlly is one ally of a fight with its totals.
struct ParseAlly {
  std::string Name;
  double Damage = 0;
  double Heal = 0;

  bool operator==(const ParseAlly&) const = default;
};

// ParseHit is one hit.
struct ParseHit {
  std::string Source;
  std::string Ability;
  double Amount = 0;

  bool operator==(const ParseHit&) const = default;
};

// OwnerLookup gives the owner of a pet and the name itself for anything
// else.
using OwnerLookup = std::function<std::string(std::string_view name)>;

// ParseSum is a fight condensed for the chat parse and the Discord post.
struct ParseSum {
  std::string Title;
  std::string Zone;
  double Duration = 0;  // seconds, at least 1 for a fight
  core::Time End;
  std::vector<ParseAlly> Allies;  // by name, byte order
  OwnerLookup Owner;              // when empty, every name is its own owner
  ParseHit MaxHit;                // the biggest melee or ability hit by an ally
  ParseHit MaxNamedHit;           // the biggest ally damage with a named ability

  // Chat is the parse players paste into the game's chat: lines joined by
  // "\r\n", none after the last.
  std::string Chat() const;
};

// ParseSumOf condenses a stored fight.
ParseSum ParseSumOf(const models::Encounter& fight);

// ParseOwner is the owner lookup of a fight's roles: the roles' owner when
// they know one, else the name itself.
OwnerLookup ParseOwner(sides::Roles roles);

// FormatChatParse is the chat parse of a fight; "" for none.
std::string FormatChatParse(const models::Encounter* fight);

namespace internal {

// chatNumber writes a number with two decimals and the game's suffix from
// K (1e3) to Sx (1e21), or as a whole number below 1000.
std::string chatNumber(double x);

// chatClock writes whole seconds as "mm:ss", or "h:mm:ss" from an hour on.
std::string chatClock(double seconds);

}  // namespace internal

}  // namespace vantorel::engine

#endif  // VANTOREL_ENGINE_PARSE_SUM_H_
