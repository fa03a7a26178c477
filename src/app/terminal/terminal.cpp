#include "app/terminal/terminal.h"

#include <algorithm>
#include <cmath>

#include "app/shell/settings.h"
#include "app/terminal/input.h"
#include "app/terminal/palette.h"
#include "app/terminal/scroll.h"
#include "app/kit/theme.h"
#include "base/proc.h"
#include "gui/primary_selection.h"

namespace terminal {

using namespace std::chrono_literals;
using Cx = gui::Context<Terminal>;

namespace {

// The foreground's command line for naming it: an empty argument names nothing.
std::vector<std::string> command_line(pid_t group) { return base::process_arguments(group, base::EmptyArguments::Drop); }

// The UI thread's time for every terminal's events together: batch_budget in each
// batch_interval, and a little for each batch at least, so every terminal moves on.
class EventBudget {
public:
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline()
    {
        auto now = Clock::now();
        if (now - m_since >= batch_interval) {
            m_since = now;
            m_spent = {};
        }
        m_started = now;
        return now + std::max<Clock::duration>(batch_budget - m_spent, batch_budget / 8);
    }
    void spent() { m_spent += Clock::now() - m_started; }

private:
    Clock::time_point m_since;
    Clock::time_point m_started;
    Clock::duration m_spent {};
};

EventBudget& event_budget()
{
    static EventBudget budget;
    return budget;
}

}

// ---- creation ----

base::Result<gui::Entity<Terminal>> Terminal::spawn(term::SpawnOptions const& options, gui::App& app)
{
    auto const& s = settings::global();
    term::WindowSize size { 24, 80, 0, 0 };
    auto pty = term::Pty::spawn(options, size);
    if (!pty)
        return base::err(pty.error());
    // The core's events and the reader's share one queue; its first event wakes the terminal.
    auto events = std::make_shared<term::EventQueue>();
    term::EventListener proxy = [events](term::Event e) { events->push(std::move(e)); };
    term::Config config;
    config.max_scroll_history_lines = std::min<std::uint64_t>(s.max_scroll_history_lines, 100000);
    auto shared = std::make_shared<term::FairLocked<term::Term>>(24, 80, config, proxy);
    auto loop = std::make_unique<term::EventLoop>(shared, std::move(*pty), events, options.drain_on_exit);
    auto sender = loop->sender();
    PtyWriter writer {
        [sender](std::string bytes) { return sender->write(std::move(bytes)); },
        [sender](term::WindowSize ws) { return sender->resize(ws); },
        [sender](std::string bytes) { return sender->reply(std::move(bytes)); },
    };
    auto [tx, rx] = gui::channel<bool>();
    auto* raw = loop.get();
    return app.new_entity<Terminal>([&](Cx& cx) {
        Terminal t(shared, writer, [raw] { return raw->foreground_process_group(); }, cx);
        t.m_loop = std::move(loop);
        t.m_events = events;
        t.m_event_task = cx.receive(std::move(rx), [](Terminal& self, bool, Cx& cx) { self.events_arrived(cx); });
        events->set_waker([tx]() mutable { (void)tx.send(true); });
        t.schedule_foreground_check(cx);
        return t;
    });
}

Terminal::Terminal(term::SharedTerm shared, PtyWriter writer, std::function<pid_t()> foreground_group, Cx& cx)
    : m_shared(std::move(shared))
    , m_writer(std::move(writer))
    , m_foreground_group(std::move(foreground_group))
    , m_focus(cx.focus_handle())
{
}

std::uint32_t Terminal::mode() const { return m_shared->lock()->mode(); }

std::optional<std::string> Terminal::running_program() const
{
    if (!m_pty_open || !m_loop)
        return std::nullopt;
    // A job-control shell gives each job a process group of its own and takes the terminal back at the prompt.
    pid_t group = m_loop->foreground_process_group();
    if (group <= 0 || group == m_loop->child_pid())
        return std::nullopt;
    auto name = program_name(command_line(group));
    if (name.empty())
        return std::nullopt;
    return name;
}

// ---- events ----

void Terminal::on_core_event(term::Event event, Cx& cx)
{
    m_events->push(std::move(event));
    events_arrived(cx);
}

void Terminal::events_arrived(Cx& cx)
{
    // While collecting, the timer takes them.
    if (!m_collecting)
        apply_batch(cx);
}

void Terminal::apply_batch(Cx& cx)
{
    m_batch_timer = {};
    if (m_batch_next >= m_batch.size()) {
        m_batch = m_events->take();
        m_batch_next = 0;
    }
    handle_events(cx);
    m_collecting = true;
    m_batch_timer = cx.after(batch_interval, [](Terminal& self, Cx& cx) {
        if (self.m_batch_next < self.m_batch.size() || !self.m_events->empty())
            self.apply_batch(cx);
        else
            self.m_collecting = false;
    });
}

void Terminal::handle_events(Cx& cx)
{
    bool dark = theme::is_dark();
    // The batch's replies go out as one write, in the order asked.
    std::string replies;
    auto deadline = event_budget().deadline();
    size_t i = m_batch_next;
    while (i < m_batch.size()) {
        auto& e = m_batch[i++];
        switch (e.kind) {
        case term::EventKind::Title:
            m_title = e.text;
            break;
        case term::EventKind::ResetTitle:
            m_title.clear();
            break;
        case term::EventKind::ClipboardStore:
            // Primary-selection stores go to the clipboard too.
            cx.write_clipboard(e.text);
            break;
        case term::EventKind::ColorRequest:
            if (e.color_reply)
                replies += e.color_reply(reply_color(e.color_index, dark));
            break;
        case term::EventKind::PtyWrite:
            replies += e.text;
            break;
        case term::EventKind::TextAreaSizeRequest:
            if (e.size_reply)
                replies += e.size_reply({ std::uint16_t(m_lines), std::uint16_t(m_columns), pixel_size(m_cell_width), pixel_size(m_cell_height) });
            break;
        case term::EventKind::Exit:
        case term::EventKind::ChildExit:
            if (m_pty_open) {
                m_pty_open = false;
                cx.emit(TerminalEvent { TerminalEvent::Kind::Exited, {} });
            }
            break;
        case term::EventKind::MouseCursorDirty:
        case term::EventKind::CursorBlinkingChange:
        case term::EventKind::Wakeup:
        case term::EventKind::Bell:
            break;
        }
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= deadline)
            break;
    }
    event_budget().spent();
    m_batch_next = i;
    if (m_batch_next >= m_batch.size()) {
        m_batch.clear();
        m_batch_next = 0;
    }
    if (!replies.empty())
        (void)(m_writer.reply ? m_writer.reply(std::move(replies)) : m_writer.write(std::move(replies)));
    // One look at the foreground per batch, however many events it held.
    detect_foreground_now();
    if (foreground_unsettled(m_foreground) != m_foreground_timer_fast)
        schedule_foreground_check(cx);
    if (m_search.is_open())
        start_search(cx);
    cx.notify();
}

bool Terminal::detect_foreground_now()
{
    pid_t group = (m_pty_open && m_foreground_group) ? m_foreground_group() : -1;
    return detect_foreground(m_foreground, group, base::clock().now(), command_line, base::process_image);
}

// The foreground group changes without output too (a silent program, one
// started through `env`), so it is also looked at on a timer: often while the
// group's command line is still settling, slowly otherwise.
void Terminal::schedule_foreground_check(Cx& cx)
{
    if (!m_pty_open) {
        m_foreground_timer = {};
        return;
    }
    m_foreground_timer_fast = foreground_unsettled(m_foreground);
    m_foreground_timer = cx.after(m_foreground_timer_fast ? 50ms : 250ms, [](Terminal& self, Cx& cx) {
        // A settled command line is news too: what it runs is judged from it once final.
        bool was_unsettled = foreground_unsettled(self.m_foreground);
        if (self.detect_foreground_now() || was_unsettled != foreground_unsettled(self.m_foreground))
            cx.notify();
        self.schedule_foreground_check(cx);
    });
}

void Terminal::write_input(std::string bytes, Cx& cx)
{
    bool scrolled = false;
    {
        auto t = m_shared->lock();
        scrolled = t->display_offset() != 0;
        t->scroll_display(term::Scroll::bottom());
    }
    (void)m_writer.write(std::move(bytes));
    // The echo's output asks for the frame that shows it; the key alone changes nothing on screen.
    if (scrolled)
        cx.notify();
}

void Terminal::set_focused(bool focused, Cx& cx)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (mode() & term::mode::focus_in_out)
        (void)m_writer.write(focused ? "\x1b[I" : "\x1b[O");
    if (!focused)
        m_hovered_link.reset();
    cx.notify();
}

// ---- keyboard, IME, paste ----

void Terminal::on_key_down(gui::KeyDownEvent const& event, gui::Window& window, Cx& cx)
{
    if (!m_focus.is_focused(window))
        return;
    auto modes = keyboard_modes();
    auto bytes = key_bytes(event.keystroke, event.is_held ? KeyAction::Repeat : KeyAction::Press, modes);
    if (!bytes)
        return;
    cx.stop_propagation();
    // A release is only reported for a key whose press the program saw.
    if (modes.kitty_flags & kitty_flag::report_events)
        if (std::find(m_pressed_keys.begin(), m_pressed_keys.end(), event.keystroke.key) == m_pressed_keys.end())
            m_pressed_keys.push_back(event.keystroke.key);
    write_input(std::move(*bytes), cx);
}

void Terminal::on_key_up(gui::KeyUpEvent const& event, gui::Window& window, Cx& cx)
{
    auto pressed = std::find(m_pressed_keys.begin(), m_pressed_keys.end(), event.keystroke.key);
    if (pressed == m_pressed_keys.end())
        return;
    m_pressed_keys.erase(pressed);
    if (!m_focus.is_focused(window))
        return;
    if (auto bytes = key_bytes(event.keystroke, KeyAction::Release, keyboard_modes())) {
        cx.stop_propagation();
        (void)m_writer.write(std::move(*bytes));
    }
}

KeyboardModes Terminal::keyboard_modes() const
{
    auto t = m_shared->lock();
    KeyboardModes modes;
    modes.kitty_flags = t->kitty_keyboard_flags();
    modes.modify_other_keys = t->modify_other_keys();
    modes.app_cursor = (t->mode() & term::mode::app_cursor) != 0;
    modes.app_keypad = (t->mode() & term::mode::app_keypad) != 0;
    modes.backarrow_sends_bs = (t->mode() & term::mode::backarrow_bs) != 0;
    return modes;
}

void Terminal::paste(Cx& cx) { paste_text(cx.read_clipboard(), cx); }

void Terminal::paste_primary(Cx& cx) { paste_text(gui::read_primary_selection(), cx); }

void Terminal::paste_text(std::optional<std::string> const& text, Cx& cx)
{
    if (!text || text->empty())
        return;
    write_input(paste_bytes(*text, (mode() & term::mode::bracketed_paste) != 0), cx);
}

void Terminal::mention_path(std::string_view path, Cx& cx) { write_input(mention_text(path), cx); }

void Terminal::commit_text(std::string_view text, Cx& cx)
{
    bool had_marked = m_marked.has_value();
    m_marked.reset();
    if (!text.empty())
        write_input(std::string(text), cx);
    if (had_marked || text.empty())
        cx.notify();
}

void Terminal::set_marked_text(std::string_view text, Cx& cx)
{
    if (text.empty())
        m_marked.reset();
    else
        m_marked = std::string(text);
    cx.notify();
}

gui::Bounds Terminal::ime_cursor_bounds() const { return { m_cursor_origin, { m_cell_width, m_cell_height } }; }

// ---- mouse and selection ----

GridGeometry Terminal::geometry() const
{
    GridGeometry g { m_origin, m_cell_width, m_cell_height, m_columns, m_lines, 0 };
    g.display_offset = m_shared->lock()->display_offset();
    return g;
}

bool Terminal::reporting(gui::Modifiers modifiers) const { return reports_mouse(mode(), modifiers); }

void Terminal::send_report(MouseKind kind, std::optional<gui::MouseButton> button, int column, int row, gui::Modifiers modifiers)
{
    if (auto bytes = mouse_report(kind, button, column, row, modifiers, mode()))
        (void)m_writer.write(std::move(*bytes));
}

void Terminal::on_mouse_down(gui::MouseDownEvent const& event, gui::Window& window, Cx& cx)
{
    m_focus.focus(window);
    cx.emit(TerminalEvent { TerminalEvent::Kind::Pressed, {} });
    bool report = reporting(event.modifiers);
    auto g = geometry();
    auto hit = grid_point(g, event.position);
    if (event.button == gui::MouseButton::Left) {
        int history = m_shared->lock()->history_size();
        if (!report && in_scrollbar_band(m_bounds, event.position, history)) {
            {
                auto t = m_shared->lock();
                m_scrollbar_grab = scrollbar_grab(m_bounds, event.position.y, t->screen_lines(), t->history_size(), t->display_offset());
            }
            m_scrollbar_drag = true;
            scrollbar_drag_to(event.position.y, cx);
            return;
        }
        if (event.modifiers.control) {
            if (auto link = link_at(hit.point)) {
                m_pressed_link = std::move(link);
                return;
            }
        }
        if (!report) {
            m_press = event.position;
            m_selecting = false;
            {
                auto t = m_shared->lock();
                if (event.click_count == 1 && event.modifiers.shift && t->selection) {
                    t->selection->update(hit.point, hit.side);
                    m_selecting = true;
                } else if (event.click_count == 1) {
                    t->selection = term::Selection(term::SelectionType::Simple, hit.point, hit.side);
                } else if (event.click_count == 2) {
                    t->selection = term::Selection(term::SelectionType::Semantic, hit.point, hit.side);
                } else if (event.click_count == 3) {
                    t->selection = term::Selection(term::SelectionType::Lines, hit.point, hit.side);
                }
            }
            cx.notify();
            return;
        }
    }
    if (!report && event.button == gui::MouseButton::Middle) {
        paste_primary(cx);
        return;
    }
    if (report) {
        if (event.button == gui::MouseButton::Back || event.button == gui::MouseButton::Forward)
            return;
        send_report(MouseKind::Press, event.button, hit.point.column, hit.row, event.modifiers);
        m_reporting_press = true;
        m_last_report_cell = { hit.point.column, hit.row };
    }
}

void Terminal::update_selection_end(gui::Point position)
{
    auto t = m_shared->lock();
    GridGeometry g { m_origin, m_cell_width, m_cell_height, m_columns, m_lines, t->display_offset() };
    auto hit = grid_point(g, position);
    if (t->selection)
        t->selection->update(hit.point, hit.side);
}

void Terminal::on_mouse_move(gui::MouseMoveEvent const& event, gui::Window&, Cx& cx)
{
    m_pointer = event.position;
    bool inside = m_bounds.contains(event.position);
    if (m_scrollbar_drag) {
        if (event.pressed_button == gui::MouseButton::Left)
            scrollbar_drag_to(event.position.y, cx);
        else
            m_scrollbar_drag = false;
        return;
    }
    auto motion_report = [&] {
        auto hit = grid_point(geometry(), event.position);
        std::pair<int, int> cell { hit.point.column, hit.row };
        if (m_last_report_cell != cell) {
            m_last_report_cell = cell;
            send_report(MouseKind::Motion, event.pressed_button, cell.first, cell.second, event.modifiers);
        }
    };
    if (m_reporting_press) {
        motion_report();
        return;
    }
    if (!inside || m_pressed_link || m_press) {
        if (event.pressed_button == gui::MouseButton::Left && m_press) {
            float dx = event.position.x - m_press->x, dy = event.position.y - m_press->y;
            if (std::sqrt(dx * dx + dy * dy) > 2 || m_selecting) {
                m_selecting = true;
                update_selection_end(event.position);
                bool alt = (mode() & term::mode::alt_screen) != 0;
                bool beyond = event.position.y < m_bounds.top() || event.position.y > m_bounds.bottom();
                if (!alt && beyond && !m_autoscroll.is_pending())
                    start_autoscroll(cx);
                cx.notify();
            }
            return;
        }
        if (m_pressed_link)
            return;
    } else if (reporting(event.modifiers)) {
        motion_report();
        return;
    }
    // Scrollbar hover, then the hovered link.
    int history = m_shared->lock()->history_size();
    bool over = inside && in_scrollbar_band(m_bounds, event.position, history);
    if (over != m_scrollbar_hover) {
        m_scrollbar_hover = over;
        if (!over)
            record_scroll(cx);
        cx.notify();
    }
    hover_link(inside && event.modifiers.control, event.position, cx);
}

void Terminal::on_mouse_up(gui::MouseUpEvent const& event, gui::Window&, Cx& cx)
{
    if (m_scrollbar_drag) {
        m_scrollbar_drag = false;
        record_scroll(cx);
        cx.notify();
        return;
    }
    if (auto pressed = std::exchange(m_pressed_link, std::nullopt)) {
        auto hit = grid_point(geometry(), event.position);
        if (auto link = link_at(hit.point); link && *link == *pressed)
            open_link(*link, cx);
        return;
    }
    if (m_reporting_press) {
        m_reporting_press = false;
        if (event.button != gui::MouseButton::Back && event.button != gui::MouseButton::Forward) {
            auto hit = grid_point(geometry(), event.position);
            send_report(MouseKind::Release, event.button, hit.point.column, hit.row, event.modifiers);
        }
        m_last_report_cell.reset();
        return;
    }
    if (event.button != gui::MouseButton::Left || !m_press)
        return;
    m_press.reset();
    m_autoscroll = {};
    if (m_selecting) {
        m_selecting = false;
        publish_selection();
        if (settings::global().copy_on_select)
            copy(cx);
        return;
    }
    if (event.click_count == 2 || event.click_count == 3) {
        publish_selection();
        return;
    }
    if (event.click_count == 1 && !event.modifiers.shift) {
        auto hit = grid_point(geometry(), event.position);
        std::optional<std::string> uri;
        {
            auto t = m_shared->lock();
            if (hit.point.line >= t->topmost_line() && hit.point.line <= t->bottommost_line())
                if (auto const* h = t->grid()[hit.point.line].hyperlink(hit.point.column))
                    uri = h->uri;
        }
        // A program's file:// link opens only with Control held (open_link).
        if (uri && is_openable_url(*uri) && !is_file_url(*uri))
            (void)cx.open_url(*uri);
    }
}

void Terminal::on_modifiers_changed(gui::ModifiersChangedEvent const& event, gui::Window& window, Cx& cx)
{
    // A modifier key alone reaches a program that asked for every key.
    if (auto const& key = event.key) {
        if (key->released)
            on_key_up(gui::KeyUpEvent { key->keystroke }, window, cx);
        else
            on_key_down(gui::KeyDownEvent { key->keystroke, key->is_held }, window, cx);
    }
    m_hover_point.reset();
    auto p = window.mouse_position();
    hover_link(m_bounds.contains(p) && event.modifiers.control, p, cx);
    cx.notify();
}

void Terminal::start_autoscroll(Cx& cx)
{
    m_autoscroll = cx.after(15ms, [](Terminal& self, Cx& cx) { self.autoscroll_tick(cx); });
}

void Terminal::autoscroll_tick(Cx& cx)
{
    if (!m_selecting)
        return;
    if (!(mode() & term::mode::alt_screen)) {
        int n = autoscroll_lines(m_bounds.top(), m_bounds.bottom(), m_cell_height, m_pointer.y);
        if (n != 0) {
            scroll_display(term::Scroll::lines(n), cx);
            update_selection_end(m_pointer);
        }
    }
    start_autoscroll(cx);
}

void Terminal::select_all(Cx& cx)
{
    {
        auto t = m_shared->lock();
        term::Selection s(term::SelectionType::Simple, { t->topmost_line(), 0 }, term::Side::Left);
        s.update({ t->bottommost_line(), t->columns() - 1 }, term::Side::Right);
        t->selection = s;
    }
    publish_selection();
    cx.notify();
}

std::optional<std::string> Terminal::selected_text() const { return m_shared->lock()->selection_to_string(); }

void Terminal::copy(Cx& cx)
{
    if (auto text = selected_text())
        cx.write_clipboard(*text);
}

void Terminal::publish_selection() const
{
    // A click that selected nothing leaves the last selection to paste, as in other terminals.
    if (auto text = selected_text(); text && !text->empty())
        gui::write_primary_selection(*text);
}

void Terminal::clear(Cx& cx)
{
    {
        auto t = m_shared->lock();
        t->clear_keep_cursor_line();
        t->selection.reset();
    }
    *m_cache = GridLayoutCache {};
    cx.notify();
}

// ---- links ----

std::optional<std::filesystem::path> Terminal::resolve_path(std::string_view text) const
{
    std::optional<std::filesystem::path> cwd;
    if (m_foreground && !text.starts_with("/") && !text.starts_with("~/"))
        cwd = base::process_cwd(m_foreground->process_group);
    return resolve_link_path(text, home_directory(), cwd);
}

std::optional<TerminalLink> Terminal::link_at(term::Point point) const
{
    std::optional<std::filesystem::path> cwd;
    if (m_foreground)
        cwd = base::process_cwd(m_foreground->process_group);
    return detect_terminal_links(*m_shared, point, home_directory(), cwd);
}

void Terminal::hover_link(bool active, gui::Point position, Cx& cx)
{
    if (!active) {
        m_hover_point.reset();
        if (m_hovered_link) {
            m_hovered_link.reset();
            cx.notify();
        }
        return;
    }
    auto cell = grid_point(geometry(), position).point;
    if (m_hover_point == cell)
        return;
    m_hover_point = cell;
    if (!m_hovered_link) {
        if ((m_hovered_link = link_at(cell)))
            cx.notify();
        return;
    }
    if (m_hovered_link->contains(cell))
        return;
    auto found = link_at(cell);
    if (found == m_hovered_link)
        return;
    m_hovered_link = std::move(found);
    cx.notify();
}

void Terminal::open_link(TerminalLink const& link, Cx& cx)
{
    if (link.kind == TerminalLink::Kind::Url) {
        if (is_openable_url(link.text) && (!is_file_url(link.text) || is_safe_file_url(link.text)))
            (void)cx.open_url(link.text);
        return;
    }
    if (auto path = resolve_path(link.text))
        cx.emit(TerminalEvent { TerminalEvent::Kind::OpenPath, *path, link.line });
}

// ---- scrolling ----

void Terminal::scroll_display(term::Scroll scroll, Cx& cx)
{
    {
        auto t = m_shared->lock();
        t->scroll_display(scroll);
    }
    record_scroll(cx);
    cx.notify();
}

void Terminal::record_scroll(Cx& cx)
{
    m_last_scroll = base::clock().now();
    m_scroll_task = cx.after(1s, [](Terminal&, Cx& cx) { cx.notify(); });
}

bool Terminal::scroll_action(term::Scroll scroll, Cx& cx)
{
    if (mode() & term::mode::alt_screen)
        return false;
    scroll_display(scroll, cx);
    return true;
}

void Terminal::scrollbar_drag_to(float y, Cx& cx)
{
    std::optional<int> target;
    int offset = 0;
    {
        auto t = m_shared->lock();
        target = scrollbar_drag_offset(m_bounds, y, m_scrollbar_grab, t->screen_lines(), t->history_size());
        offset = t->display_offset();
    }
    if (target)
        scroll_display(term::Scroll::lines(*target - offset), cx);
}

void Terminal::on_scroll_wheel(gui::ScrollWheelEvent const& event, gui::Window&, Cx& cx)
{
    cx.stop_propagation();
    bool report = reporting(event.modifiers);
    float multiplier = report ? 1.f : settings::global().scroll_multiplier;
    if (event.phase == gui::TouchPhase::Started) {
        m_wheel = 0;
        return;
    }
    if (event.phase == gui::TouchPhase::Ended)
        return;
    // The framework's positive y moves towards newer output.
    float delta = -event.delta.delta.y;
    if (event.delta.unit == gui::ScrollDelta::Unit::Lines)
        delta *= m_cell_height;
    auto step = wheel_step(m_wheel, multiplier, delta, m_cell_height, m_lines);
    m_wheel = step.accumulator;
    int n = step.lines;
    if (n == 0)
        return;
    auto m = mode();
    if (!report) {
        if ((m & term::mode::alt_screen) && (m & term::mode::alternate_scroll) && !event.modifiers.shift) {
            std::string bytes;
            for (int i = 0; i < std::abs(n); ++i)
                bytes += n > 0 ? "\x1bOA" : "\x1bOB";
            (void)m_writer.write(std::move(bytes));
        } else {
            scroll_display(term::Scroll::lines(n), cx);
        }
        return;
    }
    auto hit = grid_point(geometry(), event.position);
    std::string bytes;
    for (int i = 0; i < std::abs(n); ++i)
        if (auto r = mouse_report(n > 0 ? MouseKind::WheelUp : MouseKind::WheelDown, std::nullopt, hit.point.column, hit.row, event.modifiers, m))
            bytes += *r;
    (void)m_writer.write(std::move(bytes));
}

void Terminal::resize(gui::Bounds bounds, gui::Point origin, gui::Point cursor_origin, float cell_width, float cell_height, int columns, int lines)
{
    m_bounds = bounds;
    m_origin = origin;
    m_cursor_origin = cursor_origin;
    m_cell_width = cell_width;
    m_cell_height = cell_height;
    auto size = clamp_grid_size(columns, lines);
    if (size.columns == m_columns && size.lines == m_lines)
        return;
    m_columns = size.columns;
    m_lines = size.lines;
    {
        auto t = m_shared->lock();
        t->resize(m_lines, m_columns);
    }
    (void)m_writer.resize({ std::uint16_t(m_lines), std::uint16_t(m_columns), pixel_size(cell_width), pixel_size(cell_height) });
}

// ---- find ----

void Terminal::open_find(gui::Window& window, Cx& cx)
{
    if (!m_search.is_open()) {
        m_search = TerminalSearchState {};
        m_search.mode = TerminalSearchState::Mode::Open;
        m_search.field_focus = cx.focus_handle();
    }
    m_search.field_focus.focus(window);
    cx.notify();
}

void Terminal::close_find(gui::Window& window, Cx& cx)
{
    m_search = TerminalSearchState {};
    m_focus.focus(window);
    cx.notify();
}

void Terminal::start_search(Cx& cx)
{
    if (!m_search.is_open())
        return;
    if (m_search.query.empty()) {
        m_search.matches.clear();
        m_search.mode = TerminalSearchState::Mode::Open;
        return;
    }
    if (m_search.pending.is_pending()) {
        m_search.rerun = true;
        return;
    }
    auto pattern = escape_query(m_search.query);
    m_search.pending = cx.spawn_background(
        [shared = m_shared, pattern] { return search_terminal(*shared, pattern); },
        [](Terminal& self, std::vector<term::Match> matches, Cx& cx) { self.apply_search_results(std::move(matches), cx); });
}

void Terminal::apply_search_results(std::vector<term::Match> matches, Cx& cx)
{
    if (!m_search.is_open())
        return;
    m_search.pending = {};
    m_search.matches = std::move(matches);
    bool jump = std::exchange(m_search.jump_to_last, false);
    size_t n = m_search.matches.size();
    using Mode = TerminalSearchState::Mode;
    if (n > 0) {
        if (jump) {
            m_search.mode = Mode::OnMatch;
            m_search.current = n - 1;
            centre_match(m_search.current, cx);
            if (std::exchange(m_search.rerun, false))
                start_search(cx);
        } else if (m_search.mode == Mode::OnMatch) {
            m_search.current = std::min(m_search.current, n - 1);
        } else {
            m_search.mode = Mode::Open;
        }
    } else {
        m_search.mode = Mode::Open;
    }
    if (std::exchange(m_search.rerun, false))
        start_search(cx);
    cx.notify();
}

void Terminal::centre_match(size_t index, Cx& cx)
{
    if (index >= m_search.matches.size())
        return;
    std::optional<int> delta;
    {
        auto t = m_shared->lock();
        delta = centre_scroll(m_search.matches[index].start.line, t->screen_lines(), t->display_offset(), t->history_size());
    }
    if (delta)
        scroll_display(term::Scroll::lines(*delta), cx);
}

void Terminal::search_step(bool earlier, Cx& cx)
{
    if (!m_search.is_open() || m_search.matches.empty())
        return;
    bool on = m_search.mode == TerminalSearchState::Mode::OnMatch;
    m_search.current = step_index(on, m_search.current, m_search.matches.size(), earlier);
    m_search.mode = TerminalSearchState::Mode::OnMatch;
    centre_match(m_search.current, cx);
    cx.notify();
}

}
