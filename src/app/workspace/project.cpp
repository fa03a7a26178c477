#include "app/workspace/project.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "app/shell/settings.h"
#include "app/terminal/label.h"
#include "app/kit/toast.h"
#include "app/kit/paths.h"
#include "base/fs.h"
#include "base/utf8.h"
#include "hive/paths.h"
#include "texts/i18n.h"

namespace project {

namespace fs = std::filesystem;

namespace {

// Hive ids of the open terminals of every project; UI thread only.
std::map<std::string, int>& claims()
{
    static std::map<std::string, int> in_use;
    return in_use;
}

constexpr i18n::Message SHELL_EXITS {
    "The shell {} exits as soon as it starts; no new terminal was opened",
    "Shell {} 启动后立即退出，未再打开新终端",
    "シェル {} が起動直後に終了するため、新しいターミナルは開きませんでした",
};

std::string with_path(std::string_view pattern, std::string const& path)
{
    auto at = pattern.find("{}");
    if (at == std::string_view::npos)
        return std::string(pattern);
    return std::string(pattern.substr(0, at)) + path + std::string(pattern.substr(at + 2));
}

}

HiveClaim::HiveClaim(std::string id)
    : m_id(std::move(id))
{
    ++claims()[*m_id];
}

HiveClaim::HiveClaim(HiveClaim&& other) noexcept
    : m_id(std::move(other.m_id))
{
    other.m_id.reset();
}

HiveClaim& HiveClaim::operator=(HiveClaim&& other) noexcept
{
    if (this != &other) {
        release();
        m_id = std::move(other.m_id);
        other.m_id.reset();
    }
    return *this;
}

HiveClaim::~HiveClaim() { release(); }

void HiveClaim::release()
{
    if (!m_id)
        return;
    auto it = claims().find(*m_id);
    if (it != claims().end() && --it->second <= 0)
        claims().erase(it);
    m_id.reset();
}

bool hive_in_use(std::string_view id) { return claims().count(std::string(id)) != 0; }

std::string free_hive_id(std::string const& id)
{
    if (!hive_in_use(id))
        return id;
    for (unsigned n = 2;; ++n) {
        auto candidate = id + "-" + std::to_string(n);
        if (!hive_in_use(candidate))
            return candidate;
    }
}

std::string hive_slug(std::string_view name)
{
    std::string slug;
    size_t i = 0;
    while (i < name.size()) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            slug += std::isalnum(c) ? static_cast<char>(c) : '-';
            ++i;
            continue;
        }
        // One "-" per character, whatever its length in bytes.
        size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
        size_t j = i + 1;
        while (j < name.size() && j < i + len && (static_cast<unsigned char>(name[j]) & 0xc0) == 0x80)
            ++j;
        slug += '-';
        i = j;
    }
    return slug;
}

std::string hive_id(std::string_view name, std::uint64_t seconds, std::uint32_t counter)
{
    return hive_slug(name) + "-" + std::to_string(seconds) + "-" + std::to_string(counter);
}

std::string project_name(fs::path const& root)
{
    auto last = root.filename();
    if (last.empty())
        last = root.parent_path().filename();
    if (last.empty() || last == "." || last == "..")
        return "/";
    return base::utf8_lossy(last.native());
}

std::optional<std::string> spawn_path(fs::path const& bin, std::optional<std::string> const& app_path)
{
    auto bin_text = base::utf8_lossy(bin.native());
    if (bin_text.find(':') != std::string::npos)
        return std::nullopt;
    return bin_text + ":" + base::utf8_lossy(app_path.value_or(""));
}

std::map<std::string, std::string> spawn_env(fs::path const& hive_dir, fs::path const& bin, std::optional<std::string> const& app_path)
{
    std::map<std::string, std::string> env;
    env["QUORBS_HIVE"] = base::utf8_lossy(hive_dir.native());
    env["TERM_PROGRAM"] = "TarvelQuorbs";
    env["COLORTERM"] = "truecolor";
    if (auto path = spawn_path(bin, app_path))
        env["PATH"] = *path;
    else if (app_path)
        env["PATH"] = *app_path;
    return env;
}

std::string shell_path()
{
    if (auto const& program = settings::global().shell.program)
        return *program;
    if (char const* shell = std::getenv("SHELL"); shell && *shell)
        return shell;
    if (auto* pw = ::getpwuid(::getuid()); pw && pw->pw_shell)
        return pw->pw_shell;
    return "/bin/sh";
}

gui::Entity<Project> Project::create(state::ProjectState const& saved, gui::App& app)
{
    return app.new_entity<Project>([&](gui::Context<Project>& cx) {
        Project p;
        // Nobody listens yet, and a start writes nothing.
        p.m_building = true;
        p.m_name = project_name(saved.root);
        p.m_root = saved.root;
        p.m_file_tree = file_tree::FileTree::create(saved.root, cx.app());
        p.m_reader = cx.new_entity<reader::FileReader>([&] { return reader::FileReader(saved.root); });
        p.m_subscriptions.push_back(cx.subscribe(p.m_file_tree,
            [](Project& self, gui::Entity<file_tree::FileTree> const&, file_tree::Event const& e, gui::Context<Project>& cx) {
                self.on_file_tree_event(e, cx);
            }));
        p.m_subscriptions.push_back(cx.subscribe(p.m_reader,
            [](Project& self, gui::Entity<reader::FileReader> const&, reader::Event const& e, gui::Context<Project>& cx) {
                self.on_reader_event(e, cx);
            }));
        p.m_git = git_state::GitState::create(saved.root, cx.app());
        p.m_branch_picker = branch_picker::BranchPicker::create(p.m_git, cx.app());
        auto changes = git_changes::ChangesView::create(p.m_git, cx.app());
        auto history = git_history::HistoryView::create(p.m_git, cx.app());
        auto facepile = git_people::Facepile::create(p.m_git, cx.app());
        p.m_git_view = git_view::GitView::create(p.m_git, changes, history, facepile, cx.app());
        p.m_file_search = file_search::FileSearch::create(p.m_git, p.m_file_tree, cx.app());
        p.m_next = saved.next;

        for (auto const& id : saved.panes)
            p.spawn_terminal(id, cx);
        for (auto& record : p.m_terminals) {
            // A name saved before names were capped is cut like a new one.
            if (auto it = saved.names.find(record.hive_id); it != saved.names.end())
                record.name = custom_name_from(it->second);
        }
        if (p.m_terminals.empty())
            p.new_terminal(cx);

        if (saved.reading) {
            std::error_code ec;
            if (fs::is_regular_file(*saved.reading, ec))
                p.open_file(*saved.reading, cx);
        }
        p.m_building = false;
        return p;
    });
}

state::ProjectState Project::snapshot() const
{
    state::ProjectState s;
    s.root = m_root;
    for (auto const& record : m_terminals) {
        s.panes.push_back(record.hive_id);
        if (record.name)
            s.names[record.hive_id] = *record.name;
    }
    s.reading = m_reading;
    s.next = m_next;
    return s;
}

void Project::new_terminal(gui::Context<Project>& cx)
{
    ++m_next;
    auto id = hive_id(m_name, feed::wall_seconds(), m_next);
    if (spawn_terminal(std::move(id), cx))
        set_active_terminal(m_terminals.size() - 1, cx);
}

bool Project::spawn_terminal(std::string wanted_id, gui::Context<Project>& cx)
{
    // Two open terminals never share one hive directory.
    auto id = free_hive_id(wanted_id);
    auto data = hive::data_dir();
    auto hive_dir = data / "hives" / id;
    char const* app_path = std::getenv("PATH");

    term::SpawnOptions options;
    options.shell = settings::global().shell.program;
    options.working_directory = m_root;
    options.env = spawn_env(hive_dir, data / "bin", app_path ? std::optional<std::string>(app_path) : std::nullopt);
    options.drain_on_exit = true;
    options.window_id = 0;

    auto spawned = terminal::Terminal::spawn(options, cx.app());
    if (spawned.is_error()) {
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, spawned.error()).with_key("terminal-spawn"));
        return false;
    }
    auto term = std::move(spawned).value();

    // The hive gathers the agents' shell commands: for the user alone.
    (void)base::make_private_dirs(hive_dir);

    auto live = feed::LiveFeed::create(hive_dir, m_root, cx.app());
    auto meadow = meadow::Meadow::create(live, cx.app());
    auto game = game::GameView::create(live, cx.app());
    game.update(cx, [&](game::GameView& g, gui::Context<game::GameView>& gcx) { g.follow(term, gcx); });

    m_subscriptions.push_back(cx.subscribe(term,
        [](Project& self, gui::Entity<terminal::Terminal> const& t, terminal::TerminalEvent const& e, gui::Context<Project>& cx) {
            self.on_terminal_event(t.id(), e, cx);
        }));
    m_subscriptions.push_back(cx.observe(term, [](Project&, gui::Entity<terminal::Terminal> const&, gui::Context<Project>& cx) { cx.notify(); }));
    m_subscriptions.push_back(cx.observe(live, [](Project&, gui::Entity<feed::LiveFeed> const&, gui::Context<Project>& cx) { cx.notify(); }));

    TerminalRecord record;
    record.hive_id = id;
    record.terminal = std::move(term);
    record.feed = std::move(live);
    record.meadow = std::move(meadow);
    record.game = std::move(game);
    record.started = cx.now();
    record.claim = HiveClaim(id);
    m_terminals.push_back(std::move(record));
    return true;
}

void Project::set_feed_active(size_t index, bool active, gui::Context<Project>& cx)
{
    if (index >= m_terminals.size())
        return;
    m_terminals[index].feed.update(cx, [&](feed::LiveFeed& f, gui::Context<feed::LiveFeed>& fcx) { f.set_active(active, fcx); });
}

void Project::set_active_terminal(size_t index, gui::Context<Project>& cx)
{
    if (index >= m_terminals.size())
        return;
    if (m_active < m_terminals.size())
        set_feed_active(m_active, false, cx);
    m_active = index;
    set_feed_active(m_active, m_visible, cx);
    if (!m_building)
        cx.emit(ProjectEvent::Changed);
    cx.notify();
}

void Project::close_terminal(gui::EntityId terminal, gui::Context<Project>& cx)
{
    auto it = std::find_if(m_terminals.begin(), m_terminals.end(), [&](TerminalRecord const& r) { return r.terminal.id() == terminal; });
    if (it == m_terminals.end())
        return;
    size_t removed = static_cast<size_t>(it - m_terminals.begin());
    m_terminals.erase(it);
    if (m_terminals.empty()) {
        m_active = SIZE_MAX;
        if (m_quick_exits >= QUICK_EXIT_LIMIT) {
            // A shell that dies at once would respawn forever.
            auto text = with_path(i18n::pick(SHELL_EXITS), shell_path());
            toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, text).with_key("shell-exits"));
            cx.emit(ProjectEvent::Changed);
            cx.notify();
            return;
        }
        new_terminal(cx);
        return;
    }
    size_t a = m_active;
    if (a != SIZE_MAX && a >= removed && a > 0)
        a -= 1;
    if (a == SIZE_MAX)
        a = 0;
    m_active = SIZE_MAX;
    set_active_terminal(std::min(a, m_terminals.size() - 1), cx);
}

void Project::move_terminal(size_t from, size_t to, gui::Context<Project>& cx)
{
    if (from == to || from >= m_terminals.size() || to >= m_terminals.size())
        return;
    std::optional<gui::EntityId> active;
    if (m_active < m_terminals.size())
        active = m_terminals[m_active].terminal.id();
    auto record = std::move(m_terminals[from]);
    m_terminals.erase(m_terminals.begin() + static_cast<std::ptrdiff_t>(from));
    m_terminals.insert(m_terminals.begin() + static_cast<std::ptrdiff_t>(to), std::move(record));
    if (active) {
        for (size_t i = 0; i < m_terminals.size(); ++i) {
            if (m_terminals[i].terminal.id() == *active) {
                m_active = i;
                break;
            }
        }
    }
    cx.emit(ProjectEvent::Changed);
    cx.notify();
}

void Project::open_file(fs::path const& path, gui::Context<Project>& cx, std::optional<std::uint32_t> line)
{
    m_reading = path;
    m_file_tree.update(cx, [&](file_tree::FileTree& tree, gui::Context<file_tree::FileTree>& tcx) { tree.select(path, tcx); });
    m_reader.update(cx, [&](reader::FileReader& r, gui::Context<reader::FileReader>& rcx) { r.open(path, rcx, line); });
}

void Project::set_visible(bool visible, gui::Context<Project>& cx)
{
    m_visible = visible;
    if (m_active < m_terminals.size())
        set_feed_active(m_active, visible, cx);
}

void Project::toggle_expanded(gui::Context<Project>& cx)
{
    m_expanded = !m_expanded;
    cx.notify();
}

void project_refresh(Project& project, gui::Context<Project>& cx)
{
    project.m_expanded = true;
    project.m_git.update(cx, [](git_state::GitState& g, gui::Context<git_state::GitState>& gcx) { g.refresh(true, true, gcx); });
    project.m_file_tree.update(cx, [](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& tcx) { t.refresh(tcx); });
    project.m_reader.update(cx, [](reader::FileReader& r, gui::Context<reader::FileReader>& rcx) { r.load(rcx); });
}

std::string Project::terminal_label(TerminalRecord const& record, size_t index, gui::App& app) const
{
    LabelSources sources;
    sources.custom_name = record.name;
    sources.index = index;
    auto const& term = record.terminal.read(app);
    sources.title = term.title();
    if (auto const& fg = term.foreground(); fg && fg->agent && fg->agent->id() == "claude") {
        sources.runs_claude = true;
        auto const& model = record.feed.read(app).model();
        if (model.session)
            sources.session_title = model.session->title;
    }
    return project::terminal_label(sources, i18n::language_index());
}

void Project::rename_terminal(std::string_view id, std::string_view text, gui::Context<Project>& cx)
{
    auto it = std::find_if(m_terminals.begin(), m_terminals.end(), [&](TerminalRecord const& r) { return r.hive_id == id; });
    if (it == m_terminals.end())
        return;
    it->name = custom_name_from(text);
    cx.emit(ProjectEvent::Changed);
    cx.notify();
}

void Project::on_terminal_event(gui::EntityId terminal, terminal::TerminalEvent const& event, gui::Context<Project>& cx)
{
    switch (event.kind) {
    case terminal::TerminalEvent::Kind::Exited: {
        auto it = std::find_if(m_terminals.begin(), m_terminals.end(), [&](TerminalRecord const& r) { return r.terminal.id() == terminal; });
        if (it == m_terminals.end())
            return;
        bool immediate = cx.now() - it->started < std::chrono::seconds(1);
        m_quick_exits = immediate ? m_quick_exits + 1 : 0;
        close_terminal(terminal, cx);
        break;
    }
    case terminal::TerminalEvent::Kind::OpenPath:
        open_file(event.path, cx, event.line);
        cx.emit(ProjectEvent::OpenedFile);
        break;
    case terminal::TerminalEvent::Kind::Pressed:
        break;
    }
}

void Project::on_file_tree_event(file_tree::Event const& event, gui::Context<Project>& cx)
{
    using Kind = file_tree::Event::Kind;
    switch (event.kind) {
    case Kind::Open:
        open_file(event.path, cx);
        cx.emit(ProjectEvent::OpenedFile);
        break;
    case Kind::Renamed:
        if (!m_reading)
            return;
        if (auto rest = workspace::path_below(*m_reading, event.path)) {
            open_file(rest->empty() ? event.new_path : event.new_path / *rest, cx);
            cx.emit(ProjectEvent::Changed);
        }
        break;
    case Kind::Removed:
        if (m_reading && workspace::path_below(*m_reading, event.path))
            m_reader.update(cx, [](reader::FileReader& r, gui::Context<reader::FileReader>& rcx) { r.load(rcx); });
        break;
    }
}

void Project::on_reader_event(reader::Event const& event, gui::Context<Project>& cx)
{
    switch (event.kind) {
    case reader::Event::Kind::Open:
        open_file(event.path, cx);
        cx.emit(ProjectEvent::OpenedFile);
        break;
    case reader::Event::Kind::Mention:
        if (m_active < m_terminals.size())
            m_terminals[m_active].terminal.update(cx, [&](terminal::Terminal& t, gui::Context<terminal::Terminal>& tcx) {
                t.mention_path(event.text, tcx);
            });
        break;
    }
}

}
