// Every agent tool's transcript reader following files as a session does: a
// main transcript and a subagent transcript that grow in two pieces, then a
// main transcript cut shorter. The first bytes pick the tool and the cuts.
#include <fstream>

#include "hive/cli/agent_cli.h"
#include "hive/session.h"
#include "support.h"

namespace {

void write(std::filesystem::path const& file, std::string_view text, std::ios::openmode mode)
{
    std::ofstream out(file, std::ios::binary | mode);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const& dir = fuzz::scratch();
    fuzz::Input input(data, size);
    auto all = hive::cli::adapters();
    if (all.empty())
        return 0;
    auto const& adapter = *all[input.byte() % all.size()];
    std::size_t first = input.byte();
    std::size_t shrink = input.byte();
    std::string_view text = input.rest();
    first = std::min(text.size(), first * text.size() / 255);
    shrink = std::min(text.size(), shrink * text.size() / 255);

    auto main = dir / "session.jsonl";
    auto sub = dir / "sub.jsonl";
    write(main, text.substr(0, first), std::ios::trunc);
    write(sub, text.substr(0, first), std::ios::trunc);
    hive::session::Session session(main, adapter);
    session.add_subagent(sub, "agent", std::nullopt);
    (void)session.drain_traces();

    write(main, text.substr(first), std::ios::app);
    write(sub, text.substr(first), std::ios::app);
    session.poll();
    (void)session.drain_traces();

    write(main, text.substr(0, shrink), std::ios::trunc);
    session.poll();
    (void)session.drain_traces();
    return 0;
}
