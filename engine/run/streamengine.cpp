#include "run/streamengine.h"
