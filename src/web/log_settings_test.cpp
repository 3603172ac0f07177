#include "web/log_settings.h"
