#include "app/kit/search_field.h"

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "base/utf8.h"
#include "gui/window.h"

namespace search_field {

namespace {

void drop_last_character(std::string& text)
{
    if (text.empty())
        return;
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
        --i;
    text.erase(i);
}

bool has_control_character(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = base::utf8_next(text, pos);
        if (cp < 32 || (cp >= 127 && cp <= 159))
            return true;
    }
    return false;
}

}

void paste(std::string& query, std::string_view pasted)
{
    std::string_view line = pasted;
    if (auto end = line.find('\n'); end != std::string_view::npos)
        line = line.substr(0, end);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    query += base::trim(base::utf8_lossy(line));
}

KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, ClipboardReader const& read_clipboard)
{
    auto const& mods = key.modifiers;
    if (key.key == "v" && mods.secondary()) {
        paste(query, read_clipboard ? read_clipboard().value_or("") : "");
        return KeyOutcome::Edited;
    }
    if (key.key == "up")
        return KeyOutcome::Up;
    if (key.key == "down")
        return KeyOutcome::Down;
    if (key.key == "enter")
        return KeyOutcome::Enter;
    if (key.key == "escape")
        return KeyOutcome::Escape;
    if (key.key == "backspace") {
        if (mods.secondary() || mods.alt)
            query.clear();
        else
            drop_last_character(query);
        return KeyOutcome::Edited;
    }
    if (mods.platform || mods.control || !key.key_char || key.key_char->empty())
        return KeyOutcome::Ignored;
    if (has_control_character(*key.key_char))
        return KeyOutcome::Ignored;
    query += *key.key_char;
    return KeyOutcome::Edited;
}

KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, gui::App& app)
{
    return handle_key(query, key, [&] { return app.read_clipboard(); });
}

gui::Div render(std::string_view query, std::string_view placeholder, std::optional<std::string_view> hint, bool focused)
{
    float text = theme::small_text();
    gui::Div area = gui::div();
    area.flex().flex_row().items_center().flex_1().min_w(0).overflow_hidden().whitespace_nowrap();
    if (!query.empty())
        area.child(gui::div().text_color(theme::color(4)).child(std::string(query)));
    if (focused)
        area.child(gui::div().flex_none().w(1.5f).h(text * 1.2f).bg(theme::color(60)));
    if (query.empty())
        area.child(gui::div().text_color(theme::color(14)).child(std::string(placeholder)));

    gui::Div row = gui::div();
    row.flex()
        .flex_row()
        .items_center()
        .flex_none()
        .h(28)
        .px(8)
        .gap(6)
        .rounded(ui::RADIUS_SMALL)
        .bg(theme::color(2))
        .border(1)
        .border_color(theme::color(focused ? 25 : 20))
        .text_size(text)
        .child(ui::svg_asset("icons/search.svg", 14, theme::color(14)))
        .child(std::move(area));
    if (!focused && query.empty() && hint)
        row.child(gui::div().flex_none().text_size(0.75f * theme::ui_font_size()).text_color(theme::color(14)).child(std::string(*hint)));
    return row;
}

}
