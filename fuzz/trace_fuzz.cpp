// Trace lines, read whole and tailed from a file that grows in two pieces.
#include <fstream>

#include "hive/trace.h"
#include "support.h"

// Parses the input as a whole, then feeds the same bytes through one TraceTail in two steps, so
// the second read has to carry on from where the first one stopped, even in the middle of a line.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fuzz::Input input(data, size);
    std::size_t cut = input.byte();
    std::string_view text = input.rest();
    (void)hive::trace::parse_traces(text);

    auto file = fuzz::scratch() / "trace.jsonl";
    hive::trace::TraceTail tail { file };
    // A cut past the end is lowered to the text size; the appended piece is then empty.
    cut = std::min(cut, text.size());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(cut));
    }
    (void)hive::trace::tail_traces(tail);
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out.write(text.data() + cut, static_cast<std::streamsize>(text.size() - cut));
    }
    (void)hive::trace::tail_traces(tail);
    return 0;
}
