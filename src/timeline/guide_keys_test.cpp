#include "timeline/guide_keys.h"
