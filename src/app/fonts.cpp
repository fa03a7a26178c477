/*
 * Turns the global settings into font descriptions and sizes for interface and terminal text. The
 * settings are read afresh on each call, so a change shows the next time a font is asked for, and
 * both fonts carry the same fallback list.
 */
#include "app/fonts.h"

#include <algorithm>
#include <cstring>
#include <cmath>

#include "app/settings.h"
#include "texts/i18n.h"

namespace theme {

namespace {

std::vector<gui::FontFeature> features(settings::FontFeatures const& list)
{
    std::vector<gui::FontFeature> out;
    for (auto const& [tag, value] : list) {
        gui::FontFeature f {};
        // Spaces fill a tag shorter than the field and longer ones are cut, so the copy cannot run
        // past it.
        std::memset(f.tag, ' ', sizeof f.tag);
        std::memcpy(f.tag, tag.data(), std::min(tag.size(), sizeof f.tag));
        f.value = value;
        out.push_back(f);
    }
    return out;
}

int weight(float w) { return static_cast<int>(std::lround(w)); }

}

std::vector<std::string> font_fallbacks()
{
    std::vector<std::string> list { "Menlo" };
    if (i18n::current_language() == i18n::Language::Japanese)
        list.push_back("Hiragino Sans");
    list.push_back("PingFang SC");
    list.push_back("Noto Sans Mono CJK SC");
    list.push_back("DejaVu Sans Mono");
    return list;
}

gui::Font ui_font()
{
    auto const& font = settings::global().ui_font;
    return { font.family, weight(font.weight), gui::FontStyle::Normal, features(font.features), font_fallbacks() };
}

gui::Font mono_font(bool bold, gui::FontStyle style)
{
    auto const& font = settings::global().terminal_font;
    return { font.family, bold ? 700 : weight(font.weight), style, features(font.features), font_fallbacks() };
}

float ui_font_size() { return settings::global().ui_font.size; }
float small_text() { return 0.875f * ui_font_size(); }
// One step bolder than the setting: 400 gives 500, while 850 would give 950 and is held at 900.
int emphasised_weight() { return std::min(weight(settings::global().ui_font.weight) + 100, 900); }

}
