#pragma once
// The preferences that are free text, each edited inline in its row.

#include <cstdint>
#include <string>

namespace preferences {

struct PrefField {
    enum class Kind : std::uint8_t { UiFont = 0, TerminalFont = 1, Shell = 2, Name = 3, BaseUrl = 4, Model = 5, SmallModel = 6, Key = 7 };

    Kind kind { Kind::UiFont };
    // The provider of the provider fields; empty for the others.
    std::string provider;

    static PrefField ui_font() { return { Kind::UiFont, {} }; }
    static PrefField terminal_font() { return { Kind::TerminalFont, {} }; }
    static PrefField shell() { return { Kind::Shell, {} }; }
    static PrefField of_provider(Kind kind, std::string id) { return { kind, std::move(id) }; }

    bool is_provider_field() const { return kind >= Kind::Name; }
    bool operator==(PrefField const&) const = default;
};

// "UiFont", or for a provider field Name("deepseek") with the id escaped as a
// string literal; used in element ids.
std::string debug_form(PrefField const& field);

}
