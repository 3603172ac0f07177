#include "web/encounter.h"
