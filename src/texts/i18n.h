#pragma once
// The interface language and the picking of texts. Every visible text is a
// triple (English, Simplified Chinese, Japanese) picked by one process-wide byte
// at the moment it is shown, so a language change reaches every view at its
// next render.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace i18n {

enum class Language : std::uint8_t {
    English = 0,
    Chinese = 1, // Simplified Chinese, code "zh-Hans"
    Japanese = 2,
};

// The language in force. Written only by `set_language`; any value other than
// 1 or 2 reads as English.
extern std::atomic<std::uint8_t> ui_language;

// A constant text triple in the order English, Simplified Chinese, Japanese.
struct Message {
    std::string_view en;
    std::string_view zh;
    std::string_view ja;

    constexpr std::string_view at(std::size_t index) const
    {
        return index == 1 ? zh : index == 2 ? ja : en;
    }
};

// A text accessor as the tables of key bindings, tabs and pages store it.
using Text = std::string_view (*)();

Language current_language();
// 0, 1 or 2: the index into a message triple.
inline std::size_t language_index() { return static_cast<std::size_t>(current_language()); }

inline std::string_view pick(Message const& message) { return message.at(language_index()); }

// "en", "zh-Hans" or "ja" pick that language; anything else (or none) lets the
// system locale decide.
void set_language(std::optional<std::string_view> code);

// The user's preferred locale names in order: LANGUAGE split at ":", then
// LC_ALL, LC_MESSAGES and LANG; each cut before "." or "@", "_" turned into
// "-", listed once.
std::vector<std::string> locale_names();
Language locale_language(std::span<std::string const> names);

// The singular template for English and a count of exactly 1, else the plural
// one; every "#" is replaced by the count in decimal.
std::string plural(std::size_t language, std::uint64_t count, std::string_view singular, std::string_view plural);

}
