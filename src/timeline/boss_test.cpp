#include "timeline/boss.h"
