// The strict JSON reader: whatever it accepts prints and reads back the same.
#include <cstdlib>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto value = base::json::parse(text);
    if (value.is_error())
        return 0;
    auto again = base::json::parse(base::json::compact(*value));
    if (again.is_error() || *again != *value)
        std::abort();
    (void)base::json::pretty(*value);
    return 0;
}
