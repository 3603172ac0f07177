#ifndef VANTOREL_CENSUS_SETTINGS_H_
#define VANTOREL_CENSUS_SETTINGS_H_

#include <string_view>

#include "census/client.h"

namespace vantorel::census {

// BuiltOptions gives the data service's base address and service id this
// build was configured with (the CMake cache variables VANTOREL_CENSUS_URL
// and VANTOREL_CENSUS_ID); the clock is the system's, ticks are real.
ClientOptions BuiltOptions();

// What start-up says once when the build has no service id: the client then
// asks nothing and answers from the built-in table alone.
inline constexpr std::string_view kNoServiceIDNotice =
    "[Census] no service id in this build: item data comes from the built-in table only";

}  // namespace vantorel::census

#endif  // VANTOREL_CENSUS_SETTINGS_H_
