#pragma once
// A shell command line taken apart the way a POSIX shell would, far enough to
// see every simple command and its redirections. Nothing is ever run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hive::shell {
struct ShellContext;
}

namespace hive::shell::lex {

enum class RedirectKind : std::uint8_t {
    Write = 0,
    Append = 1,
    Read = 2,
    HereDoc = 3,
    Duplicate = 4,
};

struct Redirect {
    RedirectKind kind { RedirectKind::Write };
    std::string target;
    // The here-document body, once its lines were read.
    std::optional<std::string> body;
};

struct Word {
    std::string text;
};
struct Separator { };
struct Pipe { };

using Token = std::variant<Word, Separator, Pipe, Redirect>;

struct Command {
    std::vector<std::string> words;
    std::vector<Redirect> redirects;
};

using Pipeline = std::vector<Command>;

struct HereDoc {
    std::string delimiter;
    size_t token { 0 };
    bool strip_tabs { false };
};

// Tokens grouped into pipelines of simple commands; empty ones dropped.
std::vector<Pipeline> group(std::vector<Token> tokens);

// Lexes one command text into the context's uses; `depth` counts nested `sh -c`.
void lex_command(ShellContext& context, std::string_view text, unsigned depth);

}
