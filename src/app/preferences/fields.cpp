/*
 * Writes a PrefField out as text. kind_name supplies the first part, and for provider fields
 * string_literal quotes the provider, escaping quotes and backslashes so that two different
 * providers cannot give the same text.
 */
#include "app/preferences/fields.h"

#include <fmt/format.h>

namespace preferences {

namespace {

std::string_view kind_name(PrefField::Kind kind)
{
    switch (kind) {
    case PrefField::Kind::UiFont:
        return "UiFont";
    case PrefField::Kind::TerminalFont:
        return "TerminalFont";
    case PrefField::Kind::Shell:
        return "Shell";
    case PrefField::Kind::Name:
        return "Name";
    case PrefField::Kind::BaseUrl:
        return "BaseUrl";
    case PrefField::Kind::Model:
        return "Model";
    case PrefField::Kind::SmallModel:
        return "SmallModel";
    case PrefField::Kind::Key:
        return "Key";
    }
    // Reached when the value matches no enumerator, so that every path returns a name.
    return "UiFont";
}

std::string string_literal(std::string_view text)
{
    std::string out = "\"";
    // Reading bytes as unsigned keeps UTF-8 bytes from 0x80 up out of the control range below, and
    // they are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += char(c);
        }
    }
    return out + "\"";
}

}

std::string debug_form(PrefField const& field)
{
    std::string name(kind_name(field.kind));
    if (!field.is_provider_field())
        return name;
    return name + "(" + string_literal(field.provider) + ")";
}

}
