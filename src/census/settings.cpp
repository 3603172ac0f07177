/*
 * Puts two compile-time macros into otherwise default client options.
 */
#include "census/settings.h"

namespace vantorel::census {

ClientOptions BuiltOptions() {
  ClientOptions o;
  o.base_url = VANTOREL_CENSUS_URL;
  o.service_id = VANTOREL_CENSUS_ID;
  return o;
}

}  // namespace vantorel::census
