/*
 * Steps a level in tenths and opens links by their scheme.
 */
#include "app/workspace/side_views.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace side_views {

float level_step(float level, bool up)
{
    float wanted = up ? level + 0.1f : level - 0.1f;
    // std::round takes halves away from zero.
    float stepped = static_cast<float>(std::round(static_cast<double>(wanted) * 10.0) / 10.0);
    // Stepping up from 1.0 gives 1.1, which is capped back to 1.0.
    return up ? std::min(stepped, 1.0f) : stepped;
}

bool open_entry_link(std::string_view url, gui::App& app)
{
    if (!url.starts_with("https://"))
        return false;
    return app.open_url(std::string(url)).is_ok();
}

}
