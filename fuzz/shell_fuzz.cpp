// The shell lexer and classifier over one command line.
#include "hive/shell/tool_kind.h"
#include "hive/tool_use.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    (void)hive::shell::classify_command_line(text, std::string("/p"));
    (void)hive::shell::classify_command_line(text, std::nullopt);
    return 0;
}
