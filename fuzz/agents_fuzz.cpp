// Every agent tool's hook payload and transcript record readers; the first
// byte picks the tool.
#include "hive/cli/agent_cli.h"
#include "hive/session.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    fuzz::scratch();
    fuzz::Input input(data, size);
    auto all = hive::cli::adapters();
    if (all.empty())
        return 0;
    auto const* adapter = all[input.byte() % all.size()];
    auto value = base::json::parse(input.rest());
    if (value.is_error())
        return 0;
    (void)adapter->parse_hook(*value);
    hive::session::TranscriptTail tail(fuzz::scratch() / "t.jsonl", std::string("agent"), std::nullopt);
    adapter->read_transcript(*value, tail);
    return 0;
}
