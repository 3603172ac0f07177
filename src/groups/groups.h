#ifndef VANTOREL_GROUPS_GROUPS_H_
#define VANTOREL_GROUPS_GROUPS_H_

#include <string>
#include <vector>

#include "models/ledger.h"
#include "models/naming.h"

// Raid groups guessed from group heals and wards: such a spell reaches only
// its caster's own group, so players often reached together by one belong
// together, never more than six to a group.
namespace vantorel::groups {

// Infer gives the groups of a fight from its stored events and a player
// test: each group's names sorted, the groups largest first, then by first
// name; names left alone are not listed. It keeps nothing between calls.
std::vector<std::vector<std::string>> Infer(const models::ViewSeq& events, const models::NameTest& is_player);

}  // namespace vantorel::groups

#endif  // VANTOREL_GROUPS_GROUPS_H_
