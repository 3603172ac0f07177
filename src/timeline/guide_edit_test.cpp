#include "timeline/guide_edit.h"
