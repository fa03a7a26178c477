#include "gui/animation.h"

#include <algorithm>

namespace gui {

float animation_progress(Animation const& a, base::Instant start, base::Instant now, bool& done)
{
    auto elapsed = now < start ? std::chrono::nanoseconds(0) : std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
    float t = 1;
    if (a.duration.count() > 0) {
        double raw = static_cast<double>(elapsed.count()) / static_cast<double>(a.duration.count());
        if (a.repeat)
            raw = raw - static_cast<double>(static_cast<long long>(raw));
        t = static_cast<float>(std::min(raw, 1.0));
    }
    done = !a.repeat && t >= 1;
    return a.easing ? a.easing(t) : t;
}

}
