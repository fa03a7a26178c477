#pragma once
// Small operations on shell words and command arguments, shared by the lexer
// and the classifier. All pure; the finders advance the sequence they are given.

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hive::shell {

using Args = std::span<std::string const>;

// Whether a list of words (an array or a span) holds `word`.
template<typename List>
bool contains(List const& list, std::string_view word)
{
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool has_append_flag(Args args);
bool has_test_word(Args args);
bool has_lint_word(Args args);
bool has_install_word(Args args);

// The first argument with no "=" and some character that is not an ASCII digit;
// `args` is left after it (or empty when none matched).
std::optional<std::string_view> first_operand(Args& args);
// The first argument holding "://"; `args` is left after it.
std::optional<std::string_view> find_url_arg(Args& args);

struct PatchFile {
    std::string_view tool; // "Write" or "Edit"
    std::string path;
};

// The next file named by an apply_patch text; `rest` is left after its line.
std::optional<PatchFile> apply_patch_files_next(std::string_view& rest);

namespace lex {

// Tab, line feed, carriage return, space, or one of & ( ) ; < > |.
bool ends_word(char32_t c);

// Reads one word at `pos` (quotes removed, substitutions kept whole) and leaves
// `pos` after it. At a character that ends a word it returns "" and stays.
std::string read_word(std::u32string_view line, size_t& pos);

}

}
