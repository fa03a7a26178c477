#pragma once
// The changes pane of a project's git view: the working-tree changes in three
// sections on the left, the current change's diff on the right, and the small
// builders (path split, line counts, status badge) the commit detail shares.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/fonts.h"
#include "app/git/state.h"
#include "git/diff.h"
#include "git/status.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/list.h"

namespace git_changes {

struct PathParts {
    std::string name;
    std::string directory;
    friend bool operator==(PathParts const&, PathParts const&) = default;
};
// Split at the last "/": the name after it, the directory before it (empty without one).
PathParts split_path(std::string_view path);

// "+N" in green and "−N" in red, each only when not 0; empty for 0 and 0.
gui::Div line_counts(std::uint32_t added, std::uint32_t deleted);
// The 16 px icon of a file name.
gui::AnyElement file_icon(std::string_view name);
// The one-letter badge of a change kind.
gui::Div status_badge(std::string_view letter, gui::Hsla color);

struct KindLook {
    std::string_view letter;
    std::uint32_t rgb;
    friend bool operator==(KindLook const&, KindLook const&) = default;
};
KindLook kind_look(git::ChangeKind kind);

// Any element or text in the regular mono font of the settings.
template<typename E>
E& with_mono(E& element)
{
    auto font = theme::mono_font(false);
    return element.font_family(font.family).font_features(font.features).font_fallbacks(font.fallbacks).font_weight(font.weight);
}

enum class Section : std::uint8_t { Staged, Tracked, Untracked };
std::string_view section_title(Section section);

// A section header with its count, or an entry by its index in the status list.
struct ChangeRow {
    bool header { false };
    Section section { Section::Staged };
    size_t count { 0 };
    size_t entry { 0 };
    friend bool operator==(ChangeRow const&, ChangeRow const&) = default;
};
std::vector<ChangeRow> change_rows(std::vector<git::StatusEntry> const& entries);

// A change is known by its path and side, never by its position in the list.
struct ChangeKey {
    std::string path;
    bool staged { false };
    friend bool operator==(ChangeKey const&, ChangeKey const&) = default;
};
// The selected change when it is listed, else the first entry row; none without entries.
std::optional<size_t> current_entry(std::vector<ChangeRow> const& rows, std::vector<git::StatusEntry> const& entries,
    std::optional<ChangeKey> const& selected);

// Diff rows: the terminal font size, the row height rounded to half pixels and the
// digits of the diff's largest line number, which size both line-number columns.
float diff_font_size();
float diff_row_height();
int gutter_digits(git::FileDiff const& diff);
size_t diff_row_count(git::FileDiff const& diff);
// "@@ " and the section text for a hunk; the line with each tab as four spaces otherwise.
std::string diff_line_text(git::DiffLine const& line);
std::vector<gui::AnyElement> render_diff_lines(git::FileDiff const& diff, gui::ItemRange range, int digits, float font_size, float row_height);
gui::UniformList diff_list(std::shared_ptr<git::FileDiff const> diff, gui::UniformListScrollHandle const& scroll);

class ChangesView {
public:
    static gui::Entity<ChangesView> create(gui::Entity<git_state::GitState> git_state, gui::App& app);
    ChangesView(gui::Entity<git_state::GitState> git_state, gui::Context<ChangesView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<ChangesView>& cx);

    // Makes the change at this status index the selected one and loads its diff.
    void select(size_t index, gui::Context<ChangesView>& cx);
    // Makes sure the current change's diff, as of the model's generation, is loaded or loading.
    void load_diff(gui::Context<ChangesView>& cx);
    std::optional<size_t> current_entry(gui::App const& app) const;

    std::optional<ChangeKey> const& selected() const { return m_selected; }
    std::optional<ChangeKey> const& loaded_key() const { return m_loaded_key; }
    std::uint64_t loaded_generation() const { return m_loaded_generation; }
    std::shared_ptr<git::FileDiff const> const& diff() const { return m_diff; }
    gui::FocusHandle const& focus_handle() const { return m_focus_handle; }
    gui::UniformListScrollHandle const& diff_scroll() const { return m_diff_scroll; }
    gui::UniformListScrollHandle const& list_scroll() const { return m_list_scroll; }
    // How many diff loads were started: a reload that is not needed starts none.
    std::uint64_t diff_loads() const { return m_diff_loads; }

private:
    void on_row_click(size_t entry, gui::Window& window, gui::Context<ChangesView>& cx);
    void on_key_down(gui::KeyDownEvent const& event, gui::Window& window, gui::Context<ChangesView>& cx);
    std::vector<gui::AnyElement> render_change_rows(gui::ItemRange range, std::vector<ChangeRow> const& rows,
        std::optional<size_t> current, gui::Context<ChangesView>& cx);

    gui::Entity<git_state::GitState> m_git_state;
    std::optional<ChangeKey> m_selected;
    std::optional<ChangeKey> m_loaded_key;
    std::uint64_t m_loaded_generation { 0 };
    gui::FocusHandle m_focus_handle;
    gui::Task<void> m_diff_task;
    gui::UniformListScrollHandle m_list_scroll;
    gui::UniformListScrollHandle m_diff_scroll;
    std::shared_ptr<git::FileDiff const> m_diff;
    gui::Subscription m_observer;
    std::uint64_t m_diff_loads { 0 };
};

}
