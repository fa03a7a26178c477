/*
 * Holds the state of a one-line text field: UTF-8 text, a cursor as a byte offset, a flag that
 * selects everything or nothing, and the input method's marked text, which stays outside the text
 * until committed. Typed, pasted and committed text all goes through insert, which cleans and caps
 * it. Ranges for the input method are converted to UTF-16 units at the boundary. Enter, escape or
 * loss of focus ends the edit through finish, which reports once.
 */
#include "gui/field_core.h"

#include <algorithm>

#include "base/utf8.h"

namespace gui {

namespace {

// Covers tab and newline as well as DEL and the 0x80 to 0x9F block.
bool is_control(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

// Gives one bullet per code point, not per byte, so a two-byte "é" shows as one. Byte offsets into
// the result don't match those of the text.
std::string bullets(std::string_view text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        base::utf8_next(text, pos);
        out.append("\u2022");
    }
    return out;
}

// UTF-16 units of the text, for ranges the input method hands over.
std::u16string to_utf16(std::string_view text)
{
    std::u16string out;
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = base::utf8_next(text, pos);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper bits 0x3D give 0xD83D and its lower ten bits
            // 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string from_utf16(std::u16string_view units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high unit counts only with a low unit right after it, and both are consumed. A
            // range that cuts a pair in half leaves a lone unit, which becomes U+FFFD.
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                base::utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
                continue;
            }
            u = 0xFFFD;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        base::utf8_append(out, u);
    }
    return out;
}

}

FieldCore::FieldCore(std::string initial_text, bool select_all)
    : m_text(base::utf8_prefix(initial_text, MAX_BYTES))
    , m_cursor(m_text.size())
    , m_select_all(select_all)
{
}

// Returns the byte offset one code point away without moving the cursor; at either end it returns
// that end.
size_t FieldCore::step(Direction direction) const
{
    if (direction == Direction::Backward) {
        if (m_cursor == 0)
            return 0;
        size_t pos = m_cursor - 1;
        // Bytes of the form 10xxxxxx continue a character, so from the end of a three-byte "€"
        // this walks 2, 1, 0.
        while (pos > 0 && (static_cast<unsigned char>(m_text[pos]) & 0xC0) == 0x80)
            --pos;
        return pos;
    }
    if (m_cursor >= m_text.size())
        return m_text.size();
    size_t pos = m_cursor;
    base::utf8_next(m_text, pos);
    return pos;
}

void FieldCore::insert(std::string_view text)
{
    std::string clean;
    // Cleaning never shortens the text, so more than the cap is never looked at.
    text = base::utf8_prefix(text, MAX_BYTES);
    clean.reserve(text.size());
    std::string valid = base::utf8_lossy(text);
    size_t pos = 0;
    while (pos < valid.size()) {
        char32_t cp = base::utf8_next(valid, pos);
        // Control characters become spaces rather than vanish, so "a\nb" is inserted as "a b" and
        // words stay apart.
        base::utf8_append(clean, is_control(cp) ? U' ' : cp);
    }
    // Clearing comes before the room is measured, so a replacement may use the full cap. Empty
    // input still clears a selected text.
    if (m_select_all) {
        m_text.clear();
        m_cursor = 0;
    }
    m_select_all = false;
    // The inner min keeps the unsigned subtraction from wrapping.
    auto piece = base::utf8_prefix(clean, MAX_BYTES - std::min(MAX_BYTES, m_text.size()));
    m_text.insert(m_cursor, piece);
    m_cursor += piece.size();
}

void FieldCore::finish(bool commit)
{
    if (m_finished)
        return;
    // Set before the callback, so a focus loss caused by on_finish can't report a second time, and
    // an escape isn't followed by a commit.
    m_finished = true;
    if (on_finish)
        on_finish(FieldEvent { commit ? std::optional<std::string>(m_text) : std::nullopt });
}

// Returns true for a key it handles, even when nothing changes, such as "left" at the start. A
// plain "a" or "v" returns false and is left to the caller.
bool FieldCore::on_key(std::string_view key, bool secondary, std::function<std::optional<std::string>()> const& read_clipboard)
{
    if (key == "a" && secondary) {
        m_select_all = true;
    } else if (key == "v" && secondary) {
        if (read_clipboard) {
            if (auto text = read_clipboard()) {
                auto trimmed = base::trim(*text);
                // A blank clipboard is ignored here, because insert would clear a selected text
                // for it.
                if (!trimmed.empty())
                    insert(trimmed);
            }
        }
    } else if (key == "left") {
        // With everything selected, "left" collapses to the start and "right" to the end instead
        // of stepping.
        m_cursor = secondary || m_select_all ? 0 : step(Direction::Backward);
        m_select_all = false;
    } else if (key == "right") {
        m_cursor = secondary || m_select_all ? m_text.size() : step(Direction::Forward);
        m_select_all = false;
    } else if (key == "home") {
        m_cursor = 0;
        m_select_all = false;
    } else if (key == "end") {
        m_cursor = m_text.size();
        m_select_all = false;
    } else if (key == "backspace") {
        if (m_select_all) {
            m_text.clear();
            m_cursor = 0;
        } else if (secondary) {
            // Erases from the start up to the cursor: "abcde" with the cursor at 3 becomes "de"
            // with the cursor at 0.
            m_text.erase(0, m_cursor);
            m_cursor = 0;
        } else {
            size_t prev = step(Direction::Backward);
            m_text.erase(prev, m_cursor - prev);
            m_cursor = prev;
        }
        m_select_all = false;
    } else if (key == "delete") {
        if (m_select_all) {
            m_text.clear();
            m_cursor = 0;
        } else {
            size_t next = step(Direction::Forward);
            m_text.erase(m_cursor, next - m_cursor);
        }
        m_select_all = false;
    } else if (key == "enter") {
        finish(true);
    } else if (key == "escape") {
        finish(false);
    } else {
        return false;
    }
    return true;
}

// Without a selection this is an empty range at the cursor. After "é" the cursor is at byte 2 but
// the range is 1 to 1.
Utf16Range FieldCore::selected_text_range() const
{
    if (m_select_all)
        return { 0, base::utf16_length(m_text) };
    size_t at = base::byte_to_utf16(m_text, m_cursor);
    return { at, at };
}

std::optional<Utf16Range> FieldCore::marked_text_range() const
{
    if (!m_marked)
        return std::nullopt;
    // The marked text is placed as if it stood at the cursor: two units marked at position 3 give
    // 3 to 5.
    size_t at = base::byte_to_utf16(m_text, m_cursor);
    return Utf16Range { at, at + base::utf16_length(*m_marked) };
}

std::pair<std::string, Utf16Range> FieldCore::text_for_range(Utf16Range range) const
{
    auto units = to_utf16(m_text);
    // Clamps the range and returns it with the text, so 1 to 9 of "abc" yields "bc" and 1 to 3.
    // Marked text isn't included.
    size_t start = std::min(range.start, units.size()), end = std::min(range.end, units.size());
    if (end < start)
        return { std::string(), { start, end } };
    return { from_utf16(std::u16string_view(units).substr(start, end - start)), { start, end } };
}

void FieldCore::replace_text_in_range(std::string_view text)
{
    m_marked.reset();
    insert(text);
}

void FieldCore::replace_and_mark_text_in_range(std::string_view text)
{
    // Starting a composition removes a selected text at once, and dropping the composition later
    // doesn't restore it. Empty text leaves the selection alone.
    if (!text.empty() && m_select_all) {
        m_text.clear();
        m_cursor = 0;
        m_select_all = false;
    }
    if (text.empty())
        m_marked.reset();
    else
        m_marked = std::string(text);
}

void FieldCore::unmark_text() { m_marked.reset(); }

void FieldCore::insert_clipboard_text(std::string_view text)
{
    m_marked.reset();
    insert(text);
}

void FieldCore::focus_changed(bool was_innermost, bool is_innermost)
{
    // Only the change from innermost to not innermost commits; after an earlier finish it has no
    // effect.
    if (was_innermost && !is_innermost)
        finish(true);
}

std::string FieldCore::displayed_before() const
{
    // Cuts at the cursor before masking, since the cursor counts bytes of the real text, not of
    // the bullets.
    auto piece = std::string_view(m_text).substr(0, m_cursor);
    return m_masked ? bullets(piece) : std::string(piece);
}

std::string FieldCore::displayed_after() const
{
    auto piece = std::string_view(m_text).substr(m_cursor);
    return m_masked ? bullets(piece) : std::string(piece);
}

std::string FieldCore::displayed_text() const { return m_masked ? bullets(m_text) : m_text; }

}
