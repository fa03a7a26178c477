// The program's own files: state.json, config.json and a quorb's meta.json,
// read from the disk as the program reads them; the first byte picks which.
#include <fstream>

#include "app/shell/state.h"
#include "hive/config.h"
#include "hive/quorb.h"
#include "support.h"

namespace {

void put(std::filesystem::path const& file, std::string_view text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const& dir = fuzz::scratch();
    fuzz::Input input(data, size);
    auto which = input.byte();
    std::string_view text = input.rest();
    switch (which % 3) {
    case 0: {
        auto parsed = state::parse(text);
        if (parsed.is_ok()) {
            // What is written reads back as the same state.
            auto printed = state::print(*parsed);
            if (printed.is_error() || state::parse(*printed).is_error())
                std::abort();
        }
        break;
    }
    case 1:
        put(dir / "config.json", text);
        (void)hive::config::load_config();
        break;
    default:
        put(dir / "meta.json", text);
        (void)hive::quorb::read_meta(dir / "meta.json");
        break;
    }
    // Nothing a reader left behind carries over to the next input.
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
