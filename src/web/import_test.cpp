#include "web/import.h"
