#include "app/files/reader.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "app/shell/actions.h"
#include "app/files/file_icons.h"
#include "app/kit/fonts.h"
#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/kit/paths.h"
#include "base/utf8.h"
#include "git/file_read.h"
#include "gui/canvas.h"
#include "gui/image.h"
#include "gui/window.h"
#include "texts/i18n.h"

namespace fs = std::filesystem;

namespace reader {

namespace {

constexpr size_t MAX_COLUMNS = 2000;
constexpr size_t BINARY_PROBE = 8192;
constexpr size_t INDENT_PROBE = 4000;

constexpr i18n::Message PICK_A_FILE { "Pick a file in the sidebar to read it here.", "在侧栏选一个文件，在这里阅读。", "サイドバーでファイルを選ぶと、ここに表示されます。" };
constexpr i18n::Message FILE_GONE { "This file is gone.", "这个文件已经不在了。", "このファイルは存在しません。" };
constexpr i18n::Message NOT_REGULAR { "This is not a regular file.", "这不是普通文件。", "これは通常のファイルではありません。" };
constexpr i18n::Message PREVIEW { "Preview", "预览", "プレビュー" };
constexpr i18n::Message SOURCE { "Source", "源码", "ソース" };
constexpr i18n::Message MENTION { "Mention in terminal", "在终端中提及", "ターミナルでメンション" };
constexpr i18n::Message LINE_ONE { "# line", "# 行", "#行" };
constexpr i18n::Message LINE_MANY { "# lines", "# 行", "#行" };
constexpr i18n::Message LINE_ONE_CUT { "# line · first 4 MB", "# 行 · 仅前 4 MB", "#行 · 先頭4MBのみ" };
constexpr i18n::Message LINE_MANY_CUT { "# lines · first 4 MB", "# 行 · 仅前 4 MB", "#行 · 先頭4MBのみ" };
constexpr i18n::Message BYTE_ONE { "# byte", "# 字节", "#バイト" };
constexpr i18n::Message BYTE_MANY { "# bytes", "# 字节", "#バイト" };

constexpr std::string_view LANGUAGE_LABELS[syntax::LANGUAGE_COUNT] = { "Rust", "TypeScript", "TSX", "JavaScript", "Python", "Go", "Swift",
    "Kotlin", "Java", "C", "C++", "C#", "JSON", "TOML", "YAML", "Markdown", "Markdown", "HTML", "CSS", "Shell", "SQL", "Lua", "Ruby", "PHP",
    "Dockerfile", "Makefile", "Regex", "Diff", "XML", "INI", "Zig", "Nix", "CMake", "Dart", "Elixir" };

std::string plural(std::uint64_t count, i18n::Message const& one, i18n::Message const& many)
{
    return i18n::plural(i18n::language_index(), count, i18n::pick(one), i18n::pick(many));
}

size_t char_count(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool on_boundary(std::string_view s, size_t i) { return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80; }

gui::Hsla row_background(bool current) { return current ? theme::pair(0x262420, 0xf9f6f1) : theme::pair(0x1e1d1a, 0xfffdfb); }

// Pictures the image loader decodes; any other file that is not text shows its size only.
bool is_image_path(fs::path const& path)
{
    std::string ext = path.extension().string();
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".bmp";
}

}

bool is_markdown_path(fs::path const& path)
{
    std::string name = path.filename().string();
    if (!base::is_valid_utf8(name))
        return false;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string ext = name.substr(dot + 1);
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == "md" || ext == "mkd" || ext == "mdown" || ext == "markdown";
}

ExpandedLine expand_tabs(std::string_view line)
{
    if (line.find('\t') == std::string_view::npos && line.size() <= MAX_COLUMNS)
        return { std::string(line), std::nullopt };
    ExpandedLine out;
    std::vector<std::uint32_t> map(line.size() + 1, 0);
    size_t column = 0;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t start = pos;
        if (column >= MAX_COLUMNS) {
            auto at = static_cast<std::uint32_t>(out.text.size());
            out.text += "…";
            for (size_t i = start; i < line.size(); ++i)
                map[i] = at;
            break;
        }
        auto at = static_cast<std::uint32_t>(out.text.size());
        if (line[pos] == '\t') {
            size_t n = 4 - column % 4;
            out.text.append(n, ' ');
            column += n;
            ++pos;
        } else {
            base::utf8_next(line, pos);
            out.text.append(line.substr(start, pos - start));
            ++column;
        }
        for (size_t i = start; i < pos; ++i)
            map[i] = at;
    }
    map[line.size()] = static_cast<std::uint32_t>(out.text.size());
    out.map = std::move(map);
    return out;
}

std::vector<syntax::HighlightSpan> line_source(std::vector<syntax::HighlightSpan> const& spans, std::optional<std::vector<std::uint32_t>> const& map)
{
    std::vector<syntax::HighlightSpan> out;
    for (auto span : spans) {
        if (map) {
            if (span.end >= map->size() || span.start >= map->size())
                continue;
            span.start = (*map)[span.start];
            span.end = (*map)[span.end];
        }
        if (span.start < span.end)
            out.push_back(span);
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        std::string_view line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        pos = nl + 1;
    }
    return lines;
}

FileReader::FileReader(fs::path root)
    : m_root(std::move(root))
{
}

std::string FileReader::relative_title() const
{
    if (!m_path)
        return {};
    fs::path shown = *m_path;
    if (auto below = workspace::path_below(*m_path, m_root); below && !below->empty())
        shown = *below;
    return base::utf8_lossy(shown.string());
}

bool FileReader::show_source() const { return m_show_source || !m_path || !is_markdown_path(*m_path); }

bool FileReader::in_preview() const
{
    return !m_show_source && m_path && is_markdown_path(*m_path) && std::holds_alternative<Loaded>(m_content) && (m_markdown || m_markdown_task);
}

void FileReader::open(fs::path path, gui::Context<FileReader>& cx, std::optional<std::uint32_t> line)
{
    if (!m_path || !workspace::path_eq(*m_path, path)) {
        m_current_line.reset();
        ++m_open_count;
        m_source_scroll = gui::UniformListScrollHandle();
        m_source_scroll_x = 0;
        m_content = Empty {};
        m_markdown.reset();
        m_preview_list.reset();
        m_markdown_task.reset();
        m_show_source = false;
        m_selection->reset();
    }
    m_path = std::move(path);
    m_modified.reset();
    m_goto_line = line;
    load(cx);
}

void FileReader::go_to_pending_line()
{
    auto const* loaded = std::get_if<Loaded>(&m_content);
    if (!m_goto_line || !loaded)
        return;
    std::uint32_t line = *std::exchange(m_goto_line, std::nullopt);
    if (loaded->lines.empty())
        return;
    // Past the end is the last line.
    size_t index = std::min<size_t>(line > 0 ? line - 1 : 0, loaded->lines.size() - 1);
    // A line number means the source, also for a markdown file.
    if (!m_show_source && m_path && is_markdown_path(*m_path)) {
        m_show_source = true;
        m_selection->reset();
    }
    m_current_line = index;
    m_source_scroll.scroll_to_item(index, gui::ScrollStrategy::Center);
}

// What one read of a file turns into, built off the UI thread.
struct FileReader::Prepared {
    ReaderContent content;
    std::shared_ptr<std::string const> text;
    bool truncated { false };
};

FileReader::Prepared FileReader::prepare(fs::path const& path)
{
    Prepared out;
    // Opened without blocking, and only while it is still a regular file.
    auto read = git::read_regular_file(path, MAX_READ + 1);
    if (!read) {
        out.content = Gone {};
        return out;
    }
    if (std::string_view(read->bytes).substr(0, BINARY_PROBE).find('\0') != std::string_view::npos) {
        out.content = Binary { std::max<std::uint64_t>(read->size, read->bytes.size()) };
        return out;
    }
    if (read->bytes.size() > MAX_READ) {
        read->bytes.resize(MAX_READ);
        out.truncated = true;
    }
    auto text = std::make_shared<std::string const>(base::utf8_lossy(read->bytes));
    out.text = text;

    Loaded loaded;
    loaded.language = syntax::language_for_path(path, *text);
    auto raw_lines = split_lines(*text);
    loaded.lines.reserve(raw_lines.size());
    std::vector<size_t> indents(raw_lines.size(), 0);
    std::vector<bool> has_content(raw_lines.size(), false);
    size_t widest = 0;
    for (size_t i = 0; i < raw_lines.size(); ++i) {
        auto expanded = expand_tabs(raw_lines[i]);
        size_t chars = char_count(expanded.text);
        if (i == 0 || chars > widest) {
            widest = chars;
            loaded.widest_line = i;
        }
        std::string_view shown = expanded.text;
        size_t indent = 0;
        while (indent < shown.size() && shown[indent] == ' ')
            ++indent;
        indents[i] = indent;
        has_content[i] = indent < shown.size();
        DisplayLine line;
        line.text = std::make_shared<std::string const>(std::move(expanded.text));
        if (expanded.map)
            line.raw = std::string(raw_lines[i]);
        loaded.lines.push_back(std::move(line));
    }
    std::optional<size_t> smallest;
    for (size_t i = 0; i < std::min(raw_lines.size(), INDENT_PROBE); ++i)
        if (has_content[i] && indents[i] > 0)
            smallest = std::min(smallest.value_or(indents[i]), indents[i]);
    size_t unit = smallest ? std::clamp<size_t>(*smallest, 2, 8) : 4;
    loaded.indent_unit = static_cast<std::uint8_t>(unit);
    // Blank lines take the smaller indent of their nearest neighbours with content.
    std::vector<size_t> above(raw_lines.size(), 0), below(raw_lines.size(), 0);
    size_t last = 0;
    for (size_t i = 0; i < raw_lines.size(); ++i) {
        if (has_content[i])
            last = indents[i];
        above[i] = last;
    }
    last = 0;
    for (size_t i = raw_lines.size(); i-- > 0;) {
        if (has_content[i])
            last = indents[i];
        below[i] = last;
    }
    for (size_t i = 0; i < raw_lines.size(); ++i) {
        size_t indent = has_content[i] ? indents[i] : std::min(i > 0 ? above[i - 1] : 0, i + 1 < raw_lines.size() ? below[i + 1] : 0);
        loaded.lines[i].indent_level = static_cast<std::uint8_t>(std::min<size_t>(indent / unit, 255));
    }
    out.content = std::move(loaded);
    return out;
}

void FileReader::load(gui::Context<FileReader>& cx)
{
    if (!m_path)
        return;
    // A stat never waits on a FIFO or a device; opening one could.
    struct stat st { };
    bool exists = ::stat(m_path->c_str(), &st) == 0;
    std::optional<FileTime> modified;
    if (exists)
        modified = FileTime { static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec) };
    if (modified && m_modified && *modified == *m_modified && !m_load_task.is_pending())
        return;
    m_modified = modified;
    ++m_load_generation;
    m_load_task = {};
    if (!exists || !S_ISREG(st.st_mode)) {
        m_truncated = false;
        m_content = exists && !S_ISDIR(st.st_mode) ? ReaderContent { NotRegular {} } : ReaderContent { Gone {} };
        stop_highlight();
        m_text.reset();
        cx.notify();
        return;
    }
    m_load_task = cx.spawn_background([path = *m_path] { return std::make_shared<Prepared>(prepare(path)); },
        [generation = m_load_generation](FileReader& self, std::shared_ptr<Prepared> prepared, gui::Context<FileReader>& cx) {
            if (generation == self.m_load_generation)
                self.apply(std::move(*prepared), cx);
        });
}

void FileReader::apply(Prepared prepared, gui::Context<FileReader>& cx)
{
    std::shared_ptr<Highlights const> kept;
    if (auto* old = std::get_if<Loaded>(&m_content))
        kept = std::move(old->highlights);
    m_truncated = prepared.truncated;
    m_text = std::move(prepared.text);
    m_content = std::move(prepared.content);
    auto* loaded = std::get_if<Loaded>(&m_content);
    if (!loaded) {
        m_goto_line.reset();
        stop_highlight();
        m_text.reset();
        cx.notify();
        return;
    }
    go_to_pending_line();
    size_t n = m_text->size();
    std::optional<syntax::Language> colour = n <= MAX_COLOURED ? loaded->language : std::nullopt;
    if (colour)
        loaded->highlights = std::move(kept);
    if (is_markdown_path(*m_path) && n <= MAX_COLOURED) {
        start_markdown(cx);
    } else {
        m_markdown.reset();
        m_preview_list.reset();
        m_markdown_task.reset();
    }
    stop_highlight();
    if (colour)
        start_highlight(*colour, cx);
    cx.notify();
}

void FileReader::stop_highlight()
{
    if (m_highlight_cancel)
        m_highlight_cancel->store(1);
    m_highlight_task.reset();
    m_highlight_cancel.reset();
}

void FileReader::start_highlight(syntax::Language language, gui::Context<FileReader>& cx)
{
    auto cancel = std::make_shared<std::atomic<int>>(0);
    m_highlight_cancel = cancel;
    auto text = m_text;
    m_highlight_task = cx.spawn_background(
        [text, language, cancel]() -> std::optional<Highlights> {
            auto spans = syntax::highlight(*text, language, cancel.get());
            if (!spans)
                return std::nullopt;
            auto lines = split_lines(*text);
            Highlights out(lines.size());
            for (size_t i = 0; i < lines.size() && i < spans->size(); ++i) {
                auto expanded = expand_tabs(lines[i]);
                out[i] = line_source((*spans)[i], expanded.map);
            }
            return out;
        },
        [](FileReader& self, std::optional<Highlights> result, gui::Context<FileReader>& cx) {
            if (!result)
                return;
            auto* loaded = std::get_if<Loaded>(&self.m_content);
            if (!loaded)
                return;
            loaded->highlights = std::make_shared<Highlights const>(std::move(*result));
            self.m_highlight_task.reset();
            cx.notify();
        });
}

void FileReader::start_markdown(gui::Context<FileReader>& cx)
{
    auto text = m_text;
    m_markdown_task = cx.spawn_background([text] { return markdown::parse_markdown_blocks(*text); },
        [](FileReader& self, markdown::Document document, gui::Context<FileReader>& cx) {
            self.apply_markdown(std::move(document));
            self.m_markdown_task.reset();
            cx.notify();
        });
}

void FileReader::apply_markdown(markdown::Document document)
{
    m_markdown = std::make_shared<markdown::Document const>(std::move(document));
    size_t m = m_markdown->blocks.size();
    if (m_preview_list) {
        size_t q = m_preview_list->item_count();
        if (m < q)
            m_preview_list->splice({ m, q }, 0);
        else if (m > q)
            m_preview_list->splice({ q, q }, m - q);
        m_preview_list->remeasure();
    } else {
        m_preview_list = std::make_shared<gui::ListState>(m, 224.f, nullptr);
    }
}

void FileReader::set_show_source(bool value, gui::Context<FileReader>& cx)
{
    if (value == m_show_source)
        return;
    m_show_source = value;
    m_selection->reset();
    cx.notify();
}

void FileReader::set_current_line(size_t line, gui::Context<FileReader>& cx)
{
    m_current_line = line;
    cx.notify();
}

void FileReader::set_header_inset(float px, gui::Context<FileReader>& cx)
{
    if (px == m_header_inset)
        return;
    m_header_inset = px;
    cx.notify();
}

void FileReader::follow_link(size_t text, size_t offset, gui::Context<FileReader>& cx)
{
    if (m_show_source || !m_path || !is_markdown_path(*m_path) || !std::holds_alternative<Loaded>(m_content) || !m_markdown
        || text >= m_markdown->inlines.size())
        return;
    auto const& links = m_markdown->inlines[text].links;
    auto it = std::find_if(links.begin(), links.end(), [&](markdown::Link const& l) { return l.start <= offset && offset < l.end; });
    if (it == links.end() || (!it->url.empty() && it->url.front() == '#'))
        return;
    fs::path base = m_path->has_parent_path() ? m_path->parent_path() : m_root;
    auto kind = markdown::link_kind(base, it->url);
    if (auto* url = std::get_if<markdown::Url>(&kind)) {
        if (workspace::is_openable_url(url->target))
            (void)cx.open_url(url->target);
        return;
    }
    auto const& path = std::get<markdown::LocalPath>(kind).path;
    std::error_code ec;
    if (fs::exists(path, ec))
        cx.emit(Event { Event::Kind::Open, {}, path });
}

void FileReader::mention(std::string text, gui::Context<FileReader>& cx) { cx.emit(Event { Event::Kind::Mention, std::move(text), {} }); }

std::optional<std::string> FileReader::selected_text() const
{
    bool preview = in_preview();
    if (preview && !m_markdown)
        return std::nullopt;
    if (m_selection->empty())
        return std::nullopt;
    auto [start, end] = m_selection->ordered();
    std::vector<std::string> pieces;
    if (preview) {
        auto const& inlines = m_markdown->inlines;
        for (size_t row = start.row; row <= end.row && row < inlines.size(); ++row) {
            std::string_view text = inlines[row].text;
            size_t a = std::min(row == start.row ? start.byte : 0, text.size());
            size_t b = std::min(row == end.row ? end.byte : text.size(), text.size());
            if (a > b || !on_boundary(text, a) || !on_boundary(text, b))
                continue;
            pieces.emplace_back(text.substr(a, b - a));
        }
    } else {
        auto const* loaded = std::get_if<Loaded>(&m_content);
        if (!loaded)
            return std::nullopt;
        for (size_t row = start.row; row <= end.row && row < loaded->lines.size(); ++row) {
            auto const& line = loaded->lines[row];
            std::string_view shown = *line.text;
            size_t a = row == start.row ? start.byte : 0;
            size_t b = row == end.row ? std::min(end.byte, shown.size()) : shown.size();
            std::string_view source = shown;
            if (line.raw) {
                // Display offsets back onto the bytes read: tabs copy as tabs.
                auto map = expand_tabs(*line.raw).map;
                auto back = [&](size_t d) {
                    size_t count = 0;
                    if (map)
                        for (size_t i = 0; i < line.raw->size(); ++i)
                            count += (*map)[i] < d;
                    return std::min(count, line.raw->size());
                };
                a = back(a);
                b = back(b);
                source = *line.raw;
            }
            if (a > b || b > source.size() || !on_boundary(source, a) || !on_boundary(source, b))
                pieces.emplace_back();
            else
                pieces.emplace_back(source.substr(a, b - a));
        }
    }
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += pieces[i];
    }
    return out;
}

void FileReader::copy(gui::Context<FileReader>& cx)
{
    if (auto text = selected_text())
        cx.write_clipboard(*text);
}

void FileReader::select_all(gui::Context<FileReader>& cx)
{
    if (in_preview()) {
        if (!m_markdown || m_markdown->inlines.empty())
            return;
        size_t last = m_markdown->inlines.size() - 1;
        m_selection->anchor = { 0, 0 };
        m_selection->head = { last, m_markdown->inlines[last].text.size() };
    } else {
        auto const* loaded = std::get_if<Loaded>(&m_content);
        if (!loaded || loaded->lines.empty())
            return;
        size_t last = loaded->lines.size() - 1;
        m_selection->anchor = { 0, 0 };
        m_selection->head = { last, loaded->lines[last].text->size() };
    }
    cx.notify();
}

void FileReader::on_press(gui::MouseDownEvent const& event, gui::Window& window, gui::Context<FileReader>& cx)
{
    if (m_focus)
        window.focus(*m_focus);
    if (selection::on_press(*m_selection, event.position, event.click_count, event.modifiers.shift))
        cx.notify();
}

void FileReader::on_select_drag(gui::MouseMoveEvent const& event, gui::Context<FileReader>& cx)
{
    if (selection::on_drag(*m_selection, event.position))
        cx.notify();
}

void FileReader::on_select_release(gui::Context<FileReader>& cx)
{
    auto release = selection::on_release(*m_selection);
    if (!release.was_dragging)
        return;
    if (release.click)
        follow_link(release.click->row, release.click->byte, cx);
    cx.notify();
}

// ---- view ----

gui::AnyElement FileReader::render(gui::Window& window, gui::Context<FileReader>& cx)
{
    m_selection->registry->clear();
    if (!m_focus)
        m_focus = cx.focus_handle();
    if (!m_path)
        return ui::pane_header(ui::Icon::FileText, std::string(i18n::pick(PICK_A_FILE)));
    return gui::div()
        .id("reader")
        .key_context("Reader")
        .track_focus(*m_focus)
        .size_full()
        .flex()
        .flex_col()
        .on_action<reader::Copy>(cx.listener([](FileReader& self, reader::Copy const&, gui::Window&, gui::Context<FileReader>& cx) { self.copy(cx); }))
        .on_action<reader::SelectAll>(
            cx.listener([](FileReader& self, reader::SelectAll const&, gui::Window&, gui::Context<FileReader>& cx) { self.select_all(cx); }))
        .child(render_header(window, cx))
        .child(render_body(window, cx));
}

gui::AnyElement FileReader::render_header(gui::Window& window, gui::Context<FileReader>& cx)
{
    std::string title = relative_title();
    size_t count = 0;
    std::optional<syntax::Language> language;
    if (auto const* loaded = std::get_if<Loaded>(&m_content)) {
        count = loaded->lines.size();
        language = loaded->language;
    }
    std::string label = m_truncated ? plural(count, LINE_ONE_CUT, LINE_MANY_CUT) : plural(count, LINE_ONE, LINE_MANY);
    if (language)
        label = std::string(LANGUAGE_LABELS[static_cast<size_t>(*language)]) + " · " + label;
    // A file that is not text has no lines to count: its size says what it is.
    if (std::holds_alternative<Binary>(m_content))
        label = size_label(cx.app());
    auto header = gui::div()
                      .id("reader-header")
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .h(40)
                      .gap(8)
                      .pl(16)
                      .pr(m_header_inset + 16)
                      .border_b(1)
                      .border_color(theme::pair(0x35322e, 0xede6dc))
                      .child(file_icons::icon_element(file_icons::icon_for_name(title.substr(title.rfind('/') == std::string::npos ? 0 : title.rfind('/') + 1))))
                      // The name gives way when the header is tight; a file's size (its whole caption when
                      // it has no lines) keeps its width, the line count goes first.
                      .child(gui::div().min_w(0).truncate().text_size(0.875f * theme::ui_font_size()).text_color(theme::pair(0xf8f5f1, 0x1a150f)).child(gui::text(base::visible_name(title))));
    auto caption = gui::div().text_size(0.75f * theme::ui_font_size()).text_color(theme::color(14)).child(gui::text(label));
    if (std::holds_alternative<Binary>(m_content))
        header.child(caption.flex_none().whitespace_nowrap()).child(gui::div().flex_1());
    else
        header.child(caption.flex_1().min_w(0).truncate());
    if (m_path && is_markdown_path(*m_path) && std::holds_alternative<Loaded>(m_content) && m_markdown) {
        auto mode_tab = [&](char const* id, i18n::Message const& text, bool value) {
            return ui::tab_button(id, value == m_show_source, window)
                .h(20)
                .px(8)
                .text_size(0.75f * theme::ui_font_size())
                .child(gui::text(std::string(i18n::pick(text))))
                .on_click(cx.listener([value](FileReader& self, gui::ClickEvent const&, gui::Window&, gui::Context<FileReader>& cx) { self.set_show_source(value, cx); }));
        };
        header.child(theme::card_surface().child(mode_tab("reader-preview", PREVIEW, false)).child(mode_tab("reader-source", SOURCE, true)));
    }
    header.child(gui::div()
            .id("mention")
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .h(24)
            .gap(4)
            .px(8)
            .rounded(7.0796f)
            .border(1)
            .border_color(theme::pair(0x35322e, 0xede6dc))
            .cursor_pointer()
            .text_size(0.75f * theme::ui_font_size())
            .text_color(theme::color(13))
            .child(ui::icon(ui::Icon::At, 12, theme::color(13)))
            .child(gui::text(std::string(i18n::pick(MENTION))))
            .on_click(cx.listener([title](FileReader& self, gui::ClickEvent const&, gui::Window&, gui::Context<FileReader>& cx) { self.mention(title, cx); })));
    return header;
}

gui::AnyElement FileReader::render_body(gui::Window& window, gui::Context<FileReader>& cx)
{
    if (std::holds_alternative<Empty>(m_content))
        return gui::div().flex_1();
    if (std::holds_alternative<Binary>(m_content)) {
        if (m_path && is_image_path(*m_path) && gui::image_size(m_path->string(), cx.app()))
            return render_image(cx.app());
        return ui::pane_header(ui::Icon::FileText, size_label(cx.app()));
    }
    if (std::holds_alternative<Gone>(m_content))
        return ui::pane_header(ui::Icon::AlertCircle, std::string(i18n::pick(FILE_GONE)));
    if (std::holds_alternative<NotRegular>(m_content))
        return ui::pane_header(ui::Icon::AlertCircle, std::string(i18n::pick(NOT_REGULAR)));

    auto weak = cx.weak_entity();
    auto body = gui::div()
                    .id("reader-body")
                    .flex_1()
                    .min_h(0)
                    .relative()
                    .overflow_hidden()
                    .cursor_text()
                    .on_mouse_down(gui::MouseButton::Left, cx.listener([](FileReader& self, gui::MouseDownEvent const& e, gui::Window& w, gui::Context<FileReader>& cx) {
                        self.on_press(e, w, cx);
                    }))
                    .child(gui::canvas([](gui::Bounds, gui::Window&) {},
                        [weak](gui::Bounds, gui::Window& window, gui::App&) {
                            // Drags and releases count anywhere in the window.
                            window.on_mouse_event<gui::MouseMoveEvent>([weak](gui::MouseMoveEvent const& e, gui::DispatchPhase phase, gui::Window&, gui::App& app) {
                                if (phase == gui::DispatchPhase::Bubble)
                                    weak.update(app, [&](FileReader& self, gui::Context<FileReader>& cx) { self.on_select_drag(e, cx); });
                            });
                            window.on_mouse_event<gui::MouseUpEvent>([weak](gui::MouseUpEvent const&, gui::DispatchPhase phase, gui::Window&, gui::App& app) {
                                if (phase == gui::DispatchPhase::Bubble)
                                    weak.update(app, [&](FileReader& self, gui::Context<FileReader>& cx) { self.on_select_release(cx); });
                            });
                        })
                            .absolute()
                            .size(0));

    if (in_preview() && m_markdown && m_preview_list) {
        m_preview_list->set_render([weak](size_t index, gui::Window& w, gui::App& app) {
            gui::AnyElement out = gui::div();
            weak.update(app, [&](FileReader& self, gui::Context<FileReader>&) { out = self.render_preview_row(index, w, app); });
            return out;
        });
        auto ui = theme::ui_font();
        return std::move(body.font_family(ui.family).font_features(ui.features).font_fallbacks(ui.fallbacks).text_size(theme::small_text() / 0.875f)
                .text_color(theme::pair(0xf8f5f1, 0x1a150f))
                .child(gui::list(m_preview_list).size_full()));
    }

    auto const& loaded = std::get<Loaded>(m_content);
    auto const& s = settings::global();
    auto mono = theme::mono_font(false);
    float size = s.terminal_font.size;
    auto& ts = window.text_system();
    float char_width = ts.metrics(ts.resolve(mono), size).em_advance;
    if (!(char_width > 0))
        char_width = 0.6f * size;
    size_t digits = std::to_string(std::max<size_t>(loaded.lines.size(), 1)).size();
    float gutter = static_cast<float>(std::max<size_t>(digits, 3)) * char_width + 32;
    float widest = loaded.lines.empty() ? 0 : static_cast<float>(char_count(*loaded.lines[loaded.widest_line].text)) * char_width;
    float content_width = gutter + widest + m_header_inset + 32 + char_width;
    body.on_scroll_wheel(cx.listener([content_width](FileReader& self, gui::ScrollWheelEvent const& e, gui::Window& w, gui::Context<FileReader>& cx) {
        auto d = e.delta.pixel_delta(20);
        float dx = e.modifiers.shift && d.x == 0 ? d.y : d.x;
        if (dx == 0)
            return;
        float viewport = w.viewport_size().width;
        float max_x = std::max(0.f, content_width - viewport / 2);
        float next = std::clamp(self.m_source_scroll_x + dx, 0.f, max_x);
        if (next != self.m_source_scroll_x) {
            self.m_source_scroll_x = next;
            cx.notify();
        }
    }));
    return std::move(body.font_family(mono.family)
            .font_features(mono.features)
            .font_fallbacks(mono.fallbacks)
            .font_weight(mono.weight)
            .text_size(size)
            .child(gui::uniform_list(cx.entity(), "reader-source-list", loaded.lines.size(),
                [](FileReader& self, gui::ItemRange range, gui::Window& w, gui::Context<FileReader>& cx) { return self.render_source_rows(range, w, cx); })
                    .track_scroll(m_source_scroll)
                    .size_full()
                    .pt(8)
                    .pb(8)));
}

std::vector<gui::AnyElement> FileReader::render_source_rows(gui::ItemRange range, gui::Window& window, gui::Context<FileReader>& cx)
{
    std::vector<gui::AnyElement> rows;
    auto const* loaded = std::get_if<Loaded>(&m_content);
    if (!loaded)
        return rows;
    auto const& s = settings::global();
    auto mono = theme::mono_font(false);
    float size = s.terminal_font.size;
    auto& ts = window.text_system();
    float char_width = ts.metrics(ts.resolve(mono), size).em_advance;
    if (!(char_width > 0))
        char_width = 0.6f * size;
    size_t digits = std::to_string(std::max<size_t>(loaded->lines.size(), 1)).size();
    float gutter = static_cast<float>(std::max<size_t>(digits, 3)) * char_width + 32;
    float row_height = std::round(2 * size * s.line_height) / 2;
    float scroll_x = m_source_scroll_x;
    bool has_selection = !m_selection->empty();
    auto [sel_start, sel_end] = m_selection->ordered();

    for (size_t i = range.start; i < range.end && i < loaded->lines.size(); ++i) {
        auto const& line = loaded->lines[i];
        std::string_view text = *line.text;
        bool current = m_current_line == i;
        std::vector<markdown::StyledRun> runs;
        if (loaded->highlights && i < loaded->highlights->size()) {
            for (auto const& span : (*loaded->highlights)[i]) {
                if (span.end > text.size() || span.start >= span.end || !on_boundary(text, span.start) || !on_boundary(text, span.end))
                    continue;
                runs.push_back({ span.start, span.end, markdown::class_style(span.token_class) });
            }
        }
        auto selected = selection::selected_range(*m_selection, i, text.size());
        std::vector<gui::TextHighlight> highlights;
        for (auto& run : markdown::styled_runs(text.size(), std::move(runs), selected))
            highlights.push_back({ run.start, run.end, std::move(run.style) });

        auto row = gui::div()
                       .id({ "reader-row", i })
                       .relative()
                       .flex()
                       .flex_row()
                       .h(row_height)
                       .min_w(gui::relative(1))
                       .pl(gutter)
                       .pr(m_header_inset + 32)
                       .whitespace_nowrap()
                       .line_height_px(row_height)
                       .bg(row_background(current))
                       .on_hover(cx.listener([i](FileReader& self, bool const& hovered, gui::Window&, gui::Context<FileReader>& cx) {
                           if (hovered ? self.m_hovered_line == i : self.m_hovered_line != i)
                               return;
                           self.m_hovered_line = hovered ? std::optional<size_t>(i) : std::nullopt;
                           cx.notify();
                       }))
                       .on_click(cx.listener([i](FileReader& self, gui::ClickEvent const&, gui::Window&, gui::Context<FileReader>& cx) { self.set_current_line(i, cx); }));
        for (size_t k = 0; k < line.indent_level; ++k)
            row.child(gui::div()
                    .absolute()
                    .top(0)
                    .h_full()
                    .w(1)
                    .left(gutter - scroll_x + static_cast<float>(k * loaded->indent_unit) * char_width)
                    .bg(theme::pair(0x35322e, 0xede6dc)));
        row.child(gui::div()
                .flex_none()
                .ml(-scroll_x)
                .text_color(theme::color(4))
                .child(selection::SelectableText(i, std::string(text), std::move(highlights), m_selection->registry)));
        if (has_selection && sel_start.row <= i && i < sel_end.row)
            row.child(gui::div().flex_none().w(char_width).h_full().bg(theme::pair(0x45310b, 0xffe8c2)));
        gui::Hsla number = current       ? theme::pair(0xf8f5f1, 0x1a150f)
            : m_hovered_line == i ? theme::pair(0xa9a49c, 0x766f65)
                                  : theme::pair(0x7c776f, 0x8e867b);
        auto cell = gui::div()
                        .absolute()
                        .top(0)
                        .left(0)
                        .h_full()
                        .w(gutter)
                        .flex()
                        .items_center()
                        .justify_end()
                        .pr(16)
                        .bg(row_background(current))
                        .text_color(number)
                        .child(gui::text(std::to_string(i + 1)));
        row.child(std::move(cell));
        rows.emplace_back(std::move(row));
    }
    return rows;
}

std::string FileReader::size_label(gui::App& app) const
{
    auto const* binary = std::get_if<Binary>(&m_content);
    std::string bytes = plural(binary ? binary->size : 0, BYTE_ONE, BYTE_MANY);
    std::optional<gui::Size> picture;
    if (m_path && is_image_path(*m_path))
        picture = gui::image_size(m_path->string(), app);
    if (!picture)
        return bytes;
    return std::to_string(std::lround(picture->width)) + " × " + std::to_string(std::lround(picture->height)) + " px · " + bytes;
}

gui::AnyElement FileReader::render_image(gui::App& app) const
{
    std::string source = m_path->string();
    auto size = gui::image_size(source, app).value_or(gui::Size { 1, 1 });
    // Never larger than the picture itself, else as large as the body allows, in its own shape.
    auto frame = gui::div().id("reader-image").flex_shrink().min_w(0).max_w(size.width).max_h(gui::relative(1)).aspect_ratio(size.width / size.height);
    frame.style_mut()->flex_basis = gui::px(size.width);
    frame.child(gui::img(std::move(source)).size_full().object_fit(gui::ObjectFit::Contain));
    return gui::div()
        .id("reader-image-body")
        .flex_1()
        .min_h(0)
        .flex()
        .flex_row()
        .items_center()
        .justify_center()
        .p(24)
        .pr(m_header_inset + 24)
        .overflow_hidden()
        .child(std::move(frame));
}

gui::AnyElement FileReader::render_preview_row(size_t index, gui::Window&, gui::App& app)
{
    if (!m_markdown || index >= m_markdown->blocks.size())
        return gui::div();
    fs::path base = m_path && m_path->has_parent_path() ? m_path->parent_path() : m_root;
    return markdown::render_preview_row(*m_markdown, index, m_selection, base, app, m_header_inset);
}

}
