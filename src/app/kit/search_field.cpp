/*
 * Edits and draws a one-line query whose text belongs to the owner. Keys go through handle_key,
 * which pastes, deletes or reports a navigation key, while typed text reaches the owner's edit
 * callback through Input. render builds the row and, at paint time, registers an Input holding
 * copies of the query and composition. Editing happens only at the end of the query; there is no
 * movable caret. Pasted and typed text both pass through append, which enforces the size cap.
 */
#include "app/kit/search_field.h"

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "base/utf8.h"
#include "gui/canvas.h"
#include "gui/field_core.h"
#include "gui/window.h"

namespace search_field {

namespace {

void drop_last_character(std::string& text)
{
    if (text.empty())
        return;
    size_t i = text.size() - 1;
    // Bytes of the form 10xxxxxx continue a character, so the loop steps back to its first byte:
    // for "é" (C3 A9) both bytes go.
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
        --i;
    text.erase(i);
}

// Within the field's cap, cut at a character boundary.
void append(std::string& query, std::string_view text)
{
    // The inner min keeps the unsigned subtraction from wrapping when the owner's query is already
    // longer than the cap; the room left is then 0.
    query += base::utf8_prefix(text, gui::FieldCore::MAX_BYTES - std::min(gui::FieldCore::MAX_BYTES, query.size()));
}

bool has_control_character(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = base::utf8_next(text, pos);
        // Covers the range below the space, and delete together with the block after it (127 to
        // 159).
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
    // A line ending of "\r\n" leaves the "\r" behind after the cut at "\n".
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    // Cutting first avoids converting a huge clipboard line. append then cuts again to the room
    // the query really has left.
    append(query, base::trim(base::utf8_lossy(base::utf8_prefix(line, gui::FieldCore::MAX_BYTES))));
}

bool type(std::string& query, std::string_view text)
{
    // One control character refuses the whole text; nothing is filtered out and kept.
    if (text.empty() || has_control_character(text))
        return false;
    size_t before = query.size();
    append(query, base::utf8_lossy(text));
    // False as well when the query is full and nothing fitted, so the owner does not react to an
    // unchanged query.
    return query.size() != before;
}

// Changes the query only for paste and backspace. The other named keys are reported whatever their
// modifiers, and the owner decides what they do.
KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, ClipboardReader const& read_clipboard)
{
    auto const& mods = key.modifiers;
    if (key.key == "v" && mods.secondary()) {
        // A missing reader or an empty clipboard pastes nothing, yet the outcome is still Edited.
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
        // With the secondary modifier or Alt the whole query goes, not just a word.
        if (mods.secondary() || mods.alt)
            query.clear();
        else
            drop_last_character(query);
        return KeyOutcome::Edited;
    }
    // Ordinary letters end here; their text arrives through Input instead.
    return KeyOutcome::Ignored;
}

KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, gui::App& app)
{
    return handle_key(query, key, [&] { return app.read_clipboard(); });
}

namespace {

// The window's text-input side of a focused search field.
class Input final : public gui::InputHandler {
public:
    Input(TextEdit edit, std::string query, std::string composing, gui::Bounds bounds)
        : m_edit(std::move(edit))
        , m_query(std::move(query))
        , m_composing(std::move(composing))
        , m_bounds(bounds)
    {
    }

    // An empty selection at the end of the query, counted in UTF-16 units as the interface
    // expects, not in bytes.
    std::optional<gui::Utf16Range> selected_text_range(bool, gui::Window&, gui::App&) override
    {
        size_t end = base::utf16_length(m_query);
        return gui::Utf16Range { end, end };
    }
    // The composition sits straight after the query: "ab" with "xyz" being composed gives 2 to 5.
    std::optional<gui::Utf16Range> marked_text_range(gui::Window&, gui::App&) override
    {
        if (m_composing.empty())
            return std::nullopt;
        size_t end = base::utf16_length(m_query);
        return gui::Utf16Range { end, end + base::utf16_length(m_composing) };
    }
    // Commits text. The requested range is ignored because text can only be added at the end.
    // m_query is not updated here; the next paint registers an Input with the new query.
    void replace_text_in_range(std::optional<gui::Utf16Range>, std::string_view text, gui::Window& window, gui::App& app) override
    {
        m_composing.clear();
        m_edit(text, false, window, app);
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, std::string_view text, std::optional<gui::Utf16Range>, gui::Window& window,
        gui::App& app) override
    {
        m_composing = std::string(text);
        m_edit(text, true, window, app);
    }
    void unmark_text(gui::Window& window, gui::App& app) override
    {
        m_composing.clear();
        // An empty composition tells the owner to drop the unfinished text without adding it to
        // the query.
        m_edit({}, true, window, app);
    }
    // Any range gets the bounds of the whole text area, not the place of the caret.
    std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range, gui::Window&, gui::App&) override { return m_bounds; }

private:
    TextEdit m_edit;
    std::string m_query;
    std::string m_composing;
    gui::Bounds m_bounds;
};

}

gui::Div render(std::string_view query, std::string_view placeholder, std::optional<std::string_view> hint, bool focused, Typing typing)
{
    float text = theme::small_text();
    gui::Div area = gui::div();
    area.relative().flex().flex_row().items_center().flex_1().min_w(0).overflow_hidden().whitespace_nowrap();
    // The canvas lies over the area without taking room in its layout. Its callback runs after
    // render has returned, so it captures the query and composition as strings, not views.
    area.child(gui::canvas([](gui::Bounds b, gui::Window&) { return b; },
        [focus = typing.focus, edit = std::move(typing.edit), query = std::string(query), composing = std::string(typing.composing)](
            gui::Bounds, gui::Bounds& bounds, gui::Window& window) {
            // Text input depends on the real focus at paint time; the focused argument only
            // changes the looks.
            if (focus.is_focused(window))
                window.handle_input(focus, std::make_shared<Input>(edit, query, composing, bounds));
        })
                   .absolute()
                   .top(0)
                   .left(0)
                   .size_full());
    if (!query.empty())
        area.child(gui::div().text_color(theme::color(4)).child(std::string(query)));
    if (!typing.composing.empty())
        area.child(gui::div().text_color(theme::color(4)).underline(gui::Underline { theme::color(4), 1, false }).child(std::string(typing.composing)));
    // Added after the query and the composition, so the caret follows both and stands before the
    // placeholder.
    if (focused)
        area.child(gui::div().flex_none().w(1.5f).h(text * 1.2f).bg(theme::color(60)));
    if (query.empty() && typing.composing.empty())
        area.child(gui::div().min_w(0).truncate().text_color(theme::color(14)).child(std::string(placeholder)));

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
    // The hint also needs an empty query, but does not look at the composition.
    if (!focused && query.empty() && hint)
        row.child(gui::div().flex_none().yields().text_size(0.75f * theme::ui_font_size()).text_color(theme::color(14)).child(std::string(*hint)));
    return row;
}

}
