/*
 * Keeps one activity level for the whole process: 1.5 is stored as 1, NaN as 0.
 */
#include "app/stubs/sound_stub.h"

#include <algorithm>
#include <cmath>

namespace sound {

namespace {
float g_activity { 0 };
}

void set_activity_level(float level)
{
    g_activity = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
}

float activity_level() { return g_activity; }

}
