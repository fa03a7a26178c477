#include "syntax/syntax.h"

namespace syntax {

std::array<CaptureClass, 58> const CAPTURE_CLASSES { {
    { "attribute", TokenClass::Attribute },
    { "boolean", TokenClass::Constant },
    { "character", TokenClass::String },
    { "character.special", TokenClass::StringSpecial },
    { "comment", TokenClass::Comment },
    { "conditional", TokenClass::Keyword },
    { "constant", TokenClass::Constant },
    { "constant.builtin", TokenClass::Constant },
    { "constructor", TokenClass::Type },
    { "diff.minus", TokenClass::DiffMinus },
    { "diff.plus", TokenClass::DiffPlus },
    { "embedded", TokenClass::Plain },
    { "escape", TokenClass::StringSpecial },
    { "exception", TokenClass::Keyword },
    { "field", TokenClass::Property },
    { "float", TokenClass::Constant },
    { "function", TokenClass::Function },
    { "include", TokenClass::Keyword },
    { "keyword", TokenClass::Keyword },
    { "label", TokenClass::Attribute },
    { "markup.bold", TokenClass::Strong },
    { "markup.heading", TokenClass::Heading },
    { "markup.italic", TokenClass::Emphasis },
    { "markup.link", TokenClass::Link },
    { "markup.raw", TokenClass::Raw },
    { "method", TokenClass::Function },
    { "module", TokenClass::Type },
    { "namespace", TokenClass::Type },
    { "none", TokenClass::Plain },
    { "number", TokenClass::Constant },
    { "operator", TokenClass::Operator },
    { "preproc", TokenClass::Keyword },
    { "property", TokenClass::Property },
    { "punctuation", TokenClass::Punctuation },
    { "punctuation.special", TokenClass::Operator },
    { "repeat", TokenClass::Keyword },
    { "storageclass", TokenClass::Keyword },
    { "string", TokenClass::String },
    { "string.escape", TokenClass::StringSpecial },
    { "string.regex", TokenClass::StringSpecial },
    { "string.regexp", TokenClass::StringSpecial },
    { "string.special", TokenClass::StringSpecial },
    { "string.special.key", TokenClass::Property },
    { "string.special.path", TokenClass::Link },
    { "string.special.symbol", TokenClass::Constant },
    { "string.special.uri", TokenClass::Link },
    { "tag", TokenClass::Tag },
    { "tag.attribute", TokenClass::Attribute },
    { "text.emphasis", TokenClass::Emphasis },
    { "text.literal", TokenClass::Raw },
    { "text.reference", TokenClass::Link },
    { "text.strong", TokenClass::Strong },
    { "text.title", TokenClass::Heading },
    { "text.uri", TokenClass::Link },
    { "type", TokenClass::Type },
    { "type.builtin", TokenClass::Type },
    { "variable.builtin", TokenClass::VariableBuiltin },
    { "variable.member", TokenClass::Property },
} };

std::string join_queries(std::string_view a, std::string_view b)
{
    std::string out;
    out.reserve(a.size() + b.size() + 1);
    out.append(a).append("\n").append(b);
    return out;
}

std::string join_queries(std::string_view a, std::string_view b, std::string_view c)
{
    std::string out;
    out.reserve(a.size() + b.size() + c.size() + 2);
    out.append(a).append("\n").append(b).append("\n").append(c);
    return out;
}

HighlightConfig const* config_for(Language) { return nullptr; }

std::optional<std::vector<LineSpans>> highlight(std::string_view, Language language, std::atomic<int> const*)
{
    if (!config_for(language))
        return std::nullopt;
    return std::nullopt;
}

}
