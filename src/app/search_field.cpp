/*
 * Applies one keystroke to the text of a search field and tells the caller what came of it. Paste,
 * backspace and typed text change the query in place and give Edited; the arrows, enter and escape
 * leave it alone and are handed back as outcomes to act on. State lives in the caller's string,
 * and edits happen at its end, as there is no cursor.
 */
#include "app/search_field.h"

#include "base/utf8.h"

namespace search_field {

namespace {

void drop_last_character(std::string& text)
{
    if (text.empty())
        return;
    size_t i = text.size() - 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so this backs up to the lead byte: for "é"
    // (c3 a9) it steps from a9 to c3 and both bytes go.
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

KeyOutcome handle_key(std::string& query, gui::Keystroke const& key, ClipboardReader const& read_clipboard)
{
    auto const& mods = key.modifiers;
    if (key.key == "v" && mods.platform) {
        std::string pasted = read_clipboard ? read_clipboard().value_or("") : "";
        std::string_view line = pasted;
        if (auto end = line.find('\n'); end != std::string_view::npos)
            line = line.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        query += base::trim(base::utf8_lossy(line));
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
        if (mods.platform || mods.alt)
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

}
