#pragma once
// The project's reader: one file shown read-only, as source lines with line
// numbers and syntax colours or, for markdown, as a rendered preview, with
// mouse selection, copy and select-all. Colours and the preview are computed
// in the background and dropped when stale.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/files/markdown.h"
#include "app/kit/selection.h"
#include "gui/app.h"
#include "gui/list.h"
#include "syntax/syntax.h"

namespace reader {

// Files are read up to this many bytes; colours and the preview stop at half of it.
inline constexpr size_t MAX_READ = 4 * 1024 * 1024;
inline constexpr size_t MAX_COLOURED = 2 * 1024 * 1024;

struct DisplayLine {
    std::shared_ptr<std::string const> text;
    std::optional<std::string> raw; // the line as read, when the display differs
    std::uint8_t indent_level { 0 };
};

using Highlights = std::vector<std::vector<syntax::HighlightSpan>>;

struct Empty { };
struct Loaded {
    std::vector<DisplayLine> lines;
    size_t widest_line { 0 };
    std::uint8_t indent_unit { 4 };
    std::shared_ptr<Highlights const> highlights;
    std::optional<syntax::Language> language;
};
struct Binary {
    std::uint64_t size { 0 };
};
struct Gone { };
// A FIFO, socket or device: never opened.
struct NotRegular { };
using ReaderContent = std::variant<Empty, Loaded, Binary, Gone, NotRegular>;

struct Event {
    enum class Kind : std::uint8_t { Mention, Open };
    Kind kind { Kind::Mention };
    std::string text;           // Mention
    std::filesystem::path path; // Open
};

struct FileTime {
    std::int64_t seconds { 0 };
    std::uint32_t nanoseconds { 0 };
    bool operator==(FileTime const&) const = default;
};

class FileReader {
public:
    explicit FileReader(std::filesystem::path root);

    std::filesystem::path const& root() const { return m_root; }
    std::optional<std::filesystem::path> const& path() const { return m_path; }
    std::optional<std::filesystem::path> const& current() const { return m_path; }
    ReaderContent const& content() const { return m_content; }
    bool truncated() const { return m_truncated; }
    // Whether the source is what is shown: always, unless a markdown file is on its preview.
    bool show_source() const;
    std::optional<size_t> current_line() const { return m_current_line; }
    selection::SelectionState const& selection() const { return *m_selection; }
    selection::SelectionState& selection_mut() { return *m_selection; }
    std::shared_ptr<markdown::Document const> const& markdown() const { return m_markdown; }
    std::uint64_t open_count() const { return m_open_count; }
    bool highlighting() const { return m_highlight_task.has_value(); }
    bool parsing_markdown() const { return m_markdown_task.has_value(); }
    // The file is being read in the background.
    bool reading() const { return m_load_task.is_pending(); }
    float header_inset() const { return m_header_inset; }
    // The open file's path relative to the root (the full path outside it).
    std::string relative_title() const;
    // Markdown file shown as its preview.
    bool in_preview() const;

    // With `line` (from 1), the source is shown scrolled to that line, which is marked as current.
    void open(std::filesystem::path path, gui::Context<FileReader>& cx, std::optional<std::uint32_t> line = std::nullopt);
    void load(gui::Context<FileReader>& cx);
    void reload(gui::Context<FileReader>& cx) { load(cx); }
    void set_show_source(bool value, gui::Context<FileReader>& cx);
    void set_current_line(size_t line, gui::Context<FileReader>& cx);
    void set_header_inset(float px, gui::Context<FileReader>& cx);
    void follow_link(size_t text, size_t offset, gui::Context<FileReader>& cx);
    void mention(std::string text, gui::Context<FileReader>& cx);
    // What the copy action puts on the clipboard; none leaves it untouched.
    std::optional<std::string> selected_text() const;
    void copy(gui::Context<FileReader>& cx);
    void select_all(gui::Context<FileReader>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<FileReader>& cx);

private:
    struct Prepared;
    static Prepared prepare(std::filesystem::path const& path);
    void apply(Prepared prepared, gui::Context<FileReader>& cx);
    void go_to_pending_line();
    void start_highlight(syntax::Language language, gui::Context<FileReader>& cx);
    void stop_highlight();
    void start_markdown(gui::Context<FileReader>& cx);
    void apply_markdown(markdown::Document document);
    std::vector<gui::AnyElement> render_source_rows(gui::ItemRange range, gui::Window& window, gui::Context<FileReader>& cx);
    gui::AnyElement render_preview_row(size_t index, gui::Window& window, gui::App& app);
    gui::AnyElement render_body(gui::Window& window, gui::Context<FileReader>& cx);
    gui::AnyElement render_header(gui::Window& window, gui::Context<FileReader>& cx);
    // The size of a file that is not text; a picture's pixels first.
    std::string size_label(gui::App& app) const;
    gui::AnyElement render_image(gui::App& app) const;
    void on_press(gui::MouseDownEvent const& event, gui::Window& window, gui::Context<FileReader>& cx);
    void on_select_drag(gui::MouseMoveEvent const& event, gui::Context<FileReader>& cx);
    void on_select_release(gui::Context<FileReader>& cx);

    std::filesystem::path m_root;
    std::optional<std::filesystem::path> m_path;
    ReaderContent m_content;
    std::shared_ptr<std::string const> m_text;
    std::optional<FileTime> m_modified;
    bool m_truncated { false };
    bool m_show_source { false };
    std::optional<size_t> m_current_line;
    // The line a link asked for, applied when the file's lines arrive.
    std::optional<std::uint32_t> m_goto_line;
    std::optional<size_t> m_hovered_line;
    std::shared_ptr<selection::SelectionState> m_selection { std::make_shared<selection::SelectionState>() };
    gui::UniformListScrollHandle m_source_scroll;
    float m_source_scroll_x { 0 };
    std::uint64_t m_open_count { 0 };
    gui::Task<void> m_load_task;
    std::uint64_t m_load_generation { 0 };
    std::optional<gui::Task<void>> m_highlight_task;
    std::shared_ptr<std::atomic<int>> m_highlight_cancel;
    std::optional<gui::Task<void>> m_markdown_task;
    std::shared_ptr<markdown::Document const> m_markdown;
    std::shared_ptr<gui::ListState> m_preview_list;
    float m_header_inset { 0 };
    std::optional<gui::FocusHandle> m_focus;
};

bool is_markdown_path(std::filesystem::path const& path);

struct ExpandedLine {
    std::string text;
    std::optional<std::vector<std::uint32_t>> map; // display offset of each byte, plus the end
};
ExpandedLine expand_tabs(std::string_view line);
// The spans of one line moved into its display text.
std::vector<syntax::HighlightSpan> line_source(std::vector<syntax::HighlightSpan> const& spans, std::optional<std::vector<std::uint32_t>> const& map);
// The lines of a text: split at "\n", a "\r" before it dropped, no empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

}
