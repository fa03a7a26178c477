#include "texts/i18n.h"

#include <algorithm>
#include <cstdlib>

#include "base/utf8.h"

namespace i18n {

std::atomic<std::uint8_t> ui_language { 0 };

Language current_language()
{
    switch (ui_language.load(std::memory_order_relaxed)) {
    case 1:
        return Language::Chinese;
    case 2:
        return Language::Japanese;
    default:
        return Language::English;
    }
}

void set_language(std::optional<std::string_view> code)
{
    Language language;
    if (code == "zh-Hans")
        language = Language::Chinese;
    else if (code == "en")
        language = Language::English;
    else if (code == "ja")
        language = Language::Japanese;
    else
        language = locale_language(locale_names());
    ui_language.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

namespace {

std::string normalise_locale(std::string_view name)
{
    auto cut = name.find_first_of(".@");
    std::string out(name.substr(0, cut));
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::optional<std::string_view> locale_variable(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || !*value || !base::is_valid_utf8(value))
        return std::nullopt;
    return std::string_view(value);
}

}

std::vector<std::string> locale_names()
{
    std::vector<std::string> names;
    auto add = [&](std::string_view raw) {
        auto name = normalise_locale(raw);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    if (auto language = locale_variable("LANGUAGE")) {
        std::string_view rest = *language;
        for (;;) {
            auto colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (char const* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        if (auto value = locale_variable(variable))
            add(*value);
    }
    return names;
}

Language locale_language(std::span<std::string const> names)
{
    for (auto const& name : names) {
        if (name.size() < 2)
            continue;
        auto lower = [&](std::size_t i) {
            char c = name[i];
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        std::string prefix { lower(0), lower(1) };
        if (prefix == "ja")
            return Language::Japanese;
        if (prefix == "zh")
            return Language::Chinese;
        if (prefix == "en")
            return Language::English;
    }
    return Language::English;
}

std::string plural(std::size_t language, std::uint64_t count, std::string_view singular, std::string_view plural_text)
{
    auto const& templ = (language == 0 && count == 1) ? singular : plural_text;
    auto digits = std::to_string(count);
    std::string out;
    out.reserve(templ.size() + digits.size());
    for (char c : templ) {
        if (c == '#')
            out += digits;
        else
            out += c;
    }
    return out;
}

}
