#pragma once
// The editing core of a one-line text field: the text, the caret, select-all, the
// composition and the single outcome. The app's inline fields and the window's
// folder prompt hand it keys and text-input requests.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gui {

// The outcome of an edit: the text on commit, nothing on cancel.
struct FieldEvent {
    std::optional<std::string> text;
};

// A half-open range in UTF-16 code units, as the platform's input method counts.
struct Utf16Range {
    size_t start { 0 };
    size_t end { 0 };
    friend bool operator==(Utf16Range const&, Utf16Range const&) = default;
};

class FieldCore {
public:
    // The most a field holds, in bytes: room for any path, and typing stays quick after a
    // huge paste (which is cut here, at a character boundary).
    static constexpr size_t MAX_BYTES = 4096;

    // The text starts selected whole unless `select_all` is false (then the caret is at its end).
    explicit FieldCore(std::string initial_text, bool select_all = true);

    std::string const& text() const { return m_text; }
    size_t cursor() const { return m_cursor; }
    bool is_select_all() const { return m_select_all; }
    bool is_finished() const { return m_finished; }
    bool is_masked() const { return m_masked; }
    void set_masked(bool masked) { m_masked = masked; }
    std::optional<std::string> const& marked() const { return m_marked; }

    // Called once with the outcome.
    std::function<void(FieldEvent const&)> on_finish;

    enum class Direction { Backward, Forward };
    size_t step(Direction direction) const;
    void insert(std::string_view text);
    void finish(bool commit);

    // A key-down by key name; `secondary` is Control or Super. Returns whether the
    // field handled it (then the event stops and the field re-renders).
    bool on_key(std::string_view key, bool secondary, std::function<std::optional<std::string>()> const& read_clipboard);

    // Text-input requests.
    Utf16Range selected_text_range() const;
    std::optional<Utf16Range> marked_text_range() const;
    // Clamps the range to the text, answers the text and the adjusted range.
    std::pair<std::string, Utf16Range> text_for_range(Utf16Range range) const;
    void replace_text_in_range(std::string_view text);
    void replace_and_mark_text_in_range(std::string_view text);
    void unmark_text();
    void insert_clipboard_text(std::string_view text);

    // Focus moved: `was_innermost` before, `is_innermost` now.
    void focus_changed(bool was_innermost, bool is_innermost);

    // The displayed pieces: before the caret and after it (bullets when masked).
    std::string displayed_before() const;
    std::string displayed_after() const;
    std::string displayed_text() const;

private:
    std::string m_text;
    size_t m_cursor { 0 };
    bool m_select_all { true };
    bool m_finished { false };
    bool m_masked { false };
    std::optional<std::string> m_marked;
};

}
