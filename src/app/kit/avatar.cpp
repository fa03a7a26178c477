#include "app/kit/avatar.h"

#include <cstdint>

#include "base/utf8.h"

namespace ui {

std::string avatar_letter(std::string_view name)
{
    if (name.empty())
        return {};
    size_t end = 0;
    base::utf8_next(name, end);
    return base::to_upper(base::utf8_lossy(name.substr(0, end)));
}

unsigned avatar_series_index(std::string_view name)
{
    if (name.empty())
        return 5;
    std::uint32_t h = 5;
    for (unsigned char b : name)
        h = (h * 33) ^ b;
    return h % 8;
}

}
