/*
 * Keeps the rows of a project's folder tree in step with the disk and carries out the menu's
 * actions on them. Opening a folder, a watcher event, a rename or a removal leads to
 * request_build, which runs build_tree in the background; on_build_done takes the listings and
 * apply_rows puts the difference into m_rows and m_list. Those two must agree in count and order.
 * m_shape numbers the states of the open folders, so rows built for an earlier state are not
 * shown. Renames and removals also run in the background and report back on the tree.
 */
#include "app/files/file_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "app/shell/actions.h"
#include "app/kit/edge.h"
#include "app/files/file_icons.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/shell/settings.h"
#include "app/kit/theme.h"
#include "app/kit/toast.h"
#include "app/kit/keys.h"
#include "app/kit/menu_close.h"
#include "app/kit/orderings.h"
#include "app/kit/widgets.h"
#include "app/kit/paths.h"
#include "base/utf8.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/gio.h"
#include "gui/overlay.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace file_tree {

namespace {

// Shared by the drawn rows, the fold's height sums and the list's room estimate; these must agree
// or the fold would jump.
constexpr float ROW_HEIGHT = 28;
// The most an edge's fade covers.
constexpr float EDGE_FADE = 24;
// With the mass of 1 set on each spring, 2 × √2573.84 is 101.466, the critical damping, so a fold
// started at rest settles without swinging past its end.
constexpr float FOLD_STIFFNESS = 2573.84f;
constexpr float FOLD_DAMPING = 101.466f;

std::string text_of(i18n::Message const& m) { return std::string(i18n::pick(m)); }

constexpr i18n::Message PATH_COPIED { "Path copied", "已复制路径", "パスをコピーしました" };
constexpr i18n::Message RELATIVE_COPIED { "Relative path copied", "已复制相对路径", "相対パスをコピーしました" };
constexpr i18n::Message COULDNT_RENAME { "Couldn't rename", "改名失败", "名前を変更できませんでした" };
constexpr i18n::Message NAME_EMPTY { "A name can't be empty.", "名字不能为空。", "名前を空にはできません。" };
constexpr i18n::Message NAME_INVALID { "\"{}\" is not a valid file name.", "\"{}\" 不是有效的文件名。", "\"{}\" は有効なファイル名ではありません。" };
constexpr i18n::Message NAME_EXISTS { "A file or folder named \"{}\" already exists here.", "这里已经有名为 \"{}\" 的文件或文件夹。",
    "\"{}\" という名前のファイルまたはフォルダがすでにあります。" };
constexpr i18n::Message COULDNT_TRASH { "Couldn't move to Trash", "移到废纸篓失败", "ゴミ箱に入れられませんでした" };
constexpr i18n::Message COULDNT_DELETE { "Couldn't delete", "删除失败", "削除できませんでした" };
constexpr i18n::Message MOVED_TO_TRASH { "Moved to Trash", "已移到废纸篓", "ゴミ箱に入れました" };
constexpr i18n::Message DELETED { "Deleted", "已删除", "削除しました" };
constexpr i18n::Message DELETE_PROMPT { "Delete \"{}\" permanently?", "永久删除 \"{}\"？", "\"{}\" を完全に削除しますか？" };
constexpr i18n::Message CANT_UNDO { "This can't be undone.", "此操作无法撤销。", "この操作は取り消せません。" };
constexpr i18n::Message DELETE_BUTTON { "Delete", "删除", "削除" };
constexpr i18n::Message CANCEL_BUTTON { "Cancel", "取消", "キャンセル" };

struct MenuItem {
    i18n::Message label;
    ui::Icon icon;
    std::string_view action;
};

// The position in this table is the action code: render passes the index to menu_row, and a click
// hands it to run_menu_action. The order must therefore match the action constants used in that
// switch.
MenuItem const MENU_ITEMS[6] = {
    { { "Copy Path", "复制路径", "パスをコピー" }, ui::Icon::FileText, file_tree::CopyPath::action_name },
    { { "Copy Relative Path", "复制相对路径", "相対パスをコピー" }, ui::Icon::At, file_tree::CopyRelativePath::action_name },
    { { "Open Containing Folder", "打开所在文件夹", "含まれているフォルダを開く" }, ui::Icon::Folder, file_tree::RevealInFinder::action_name },
    { { "Rename", "重命名", "名前を変更" }, ui::Icon::Pencil, file_tree::Rename::action_name },
    { { "Move to Trash", "移到废纸篓", "ゴミ箱に入れる" }, ui::Icon::Trash, file_tree::Trash::action_name },
    { { "Delete", "删除", "削除" }, ui::Icon::Close, file_tree::Delete::action_name },
};

// Fills the first {} alone and does not scan the inserted text, so a file name that itself holds
// {} appears as it is.
std::string fill(i18n::Message const& m, std::string_view value)
{
    std::string text = text_of(m);
    if (auto at = text.find("{}"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// True for names that differ at most in the case of ASCII letters, so README.md matches readme.MD.
// Bytes from 0x80 up must be equal, since folding single bytes of a UTF-8 character would mean
// nothing; É and é therefore count as different.
bool ascii_case_only(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x == y)
            continue;
        if (x >= 0x80 || y >= 0x80 || std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

// Reads the path's status following links; true when something is there.
bool exists_following_links(fs::path const& path)
{
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

// Two spellings of one directory entry, as a case-blind disk answers for both.
bool same_entry(fs::path const& a, fs::path const& b)
{
    // lstat looks at the link itself, so a link and its target do not pass for one entry. Device
    // and inode are compared together because inode numbers repeat across file systems.
    struct stat sa { }, sb { };
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Something other than the entry itself already goes by the new name.
bool taken_by_another(fs::path const& old_path, fs::path const& new_path)
{
    if (!exists_following_links(new_path))
        return false;
    // Renaming Readme to README on a case-blind disk finds the new name present, but as the same
    // entry, and is let through.
    return !(ascii_case_only(old_path.filename().native(), new_path.filename().native()) && same_entry(old_path, new_path));
}

std::string error_text(std::error_code ec) { return ec.message(); }

}

// Draws a right-pointing angle turned by the given radians about the box's centre. As y grows
// downwards, a quarter turn moves the tip from (2, 0) to (0, 2), so it points down.
gui::Canvas chevron(float angle, gui::Hsla color)
{
    auto c = gui::canvas([](gui::Bounds, gui::Window&) {},
        [angle, color](gui::Bounds b, gui::Window& window) {
            gui::Point centre { b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 };
            float cs = std::cos(angle), sn = std::sin(angle);
            auto at = [&](float x, float y) { return gui::Point { centre.x + x * cs - y * sn, centre.y + x * sn + y * cs }; };
            gui::PathBuilder path;
            path.move_to(at(-1.5f, -3.5f));
            path.line_to(at(2.0f, 0));
            path.line_to(at(-1.5f, 3.5f));
            window.paint_path(path.stroke(1.5f, color));
        });
    c.w(14).h(14).flex_none();
    return c;
}

// ---- names, paths and jobs ----

bool is_skipped_name(std::string_view name)
{
    // Compared exactly, case included, and for files as well as folders. The listing and the
    // watcher both ask here, so events about names that get no row cause no rebuild.
    static constexpr std::string_view SKIPPED[] = { ".git", "dist", "target", ".build", ".gradle", ".DS_Store", "DerivedData", "node_modules" };
    return std::find(std::begin(SKIPPED), std::end(SKIPPED), name) != std::end(SKIPPED);
}

base::Result<std::vector<DirEntry>> read_dir_entries(fs::path const& dir)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return base::err("cannot read {}: {}", base::utf8_lossy(dir.native()), ec.message());
    std::vector<DirEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        DirEntry entry;
        // The name is lossy text for display while the path keeps the file system's own bytes;
        // going back to the disk by name could miss a file whose name is not valid UTF-8.
        entry.name = base::utf8_lossy(it->path().filename().native());
        if (is_skipped_name(entry.name))
            continue;
        entry.path = dir / it->path().filename();
        std::error_code stat_ec;
        // is_directory follows links, so a link to a folder can be opened like one, and a broken
        // link counts as a file.
        entry.is_dir = fs::is_directory(entry.path, stat_ec) && !stat_ec;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Gives one text per path for the maps: /a//b/ becomes /a/b, since the empty last part and
// repeated slashes fall away. Dots and links are not resolved, so two routes to one folder have
// two keys.
std::string path_key(fs::path const& path)
{
    std::string key;
    for (auto const& part : path) {
        auto s = part.native();
        if (s.empty())
            continue;
        if (s == "/") {
            if (key.empty())
                key = "/";
            continue;
        }
        if (!key.empty() && key.back() != '/')
            key += '/';
        key += s;
    }
    return key;
}

FolderStamp folder_stamp(fs::path const& dir)
{
    struct stat st { };
    if (::stat(dir.c_str(), &st) != 0)
        return {};
    // Adding or removing an entry changes the folder's own modification time, which makes this
    // stamp a cheap test for a stale listing. Seconds and nanoseconds join into one number: 5 s
    // and 7 ns give 5,000,000,007.
    return { std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, true };
}

namespace {

// Coarser than any Linux file system's timestamps (FAT keeps two seconds):
// a folder changed this close before it was read may have changed after, unseen.
constexpr std::int64_t STAMP_GRAIN_NS = 2'500'000'000;

std::int64_t wall_ns()
{
    timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}

// Reads one folder, carrying over the entries of the previous listing that still have the same
// name and kind. The carried entries share their name pointer, and same_row goes by that pointer,
// so untouched rows are not spliced again.
std::shared_ptr<Listing const> read_listing(fs::path const& dir, Listing const* previous)
{
    auto listing = std::make_shared<Listing>();
    listing->folder = dir;
    // The clock is read first, then the stamp, then the entries. A change made during the read
    // then leaves a newer stamp on disk than the one kept, where a stamp taken afterwards would
    // hide it.
    auto read_at = wall_ns();
    listing->stamp = folder_stamp(dir);
    auto entries = read_dir_entries(dir);
    // An unreadable folder gives an empty listing and returns before trusted is worked out.
    if (entries.is_error())
        return listing;
    auto list = std::move(entries).value();
    std::stable_sort(list.begin(), list.end(), [](DirEntry const& a, DirEntry const& b) { return entry_order(a, b); });
    // The keys are views into the previous listing's names, so that listing must outlive the map.
    std::unordered_map<std::string_view, Listing::Entry const*> before;
    if (previous) {
        before.reserve(previous->entries.size());
        for (auto const& e : previous->entries)
            before.emplace(*e.name, &e);
    }
    listing->entries.reserve(list.size());
    for (auto& entry : list) {
        auto it = before.find(entry.name);
        if (it != before.end() && it->second->is_dir == entry.is_dir)
            listing->entries.push_back(*it->second);
        else
            listing->entries.push_back({ std::make_shared<std::string const>(std::move(entry.name)), std::move(entry.path), entry.is_dir });
    }
    // A folder changed at 100 s and read at 101 s is not trusted, as 100 is not below 98.5, and
    // the next build reads it again; read at 103 s it is, as 100 is below 100.5.
    listing->trusted = listing->stamp.known && listing->stamp.changed_ns < read_at - STAMP_GRAIN_NS;
    return listing;
}

namespace {

// Appends a folder's rows and goes into each open subfolder right after that subfolder's own row,
// which gives the display order. out.listings gets the folders visited here and no others, so a
// closed folder drops out of the cache and is read afresh when it opens.
void build_folder(TreeRequest const& request, fs::path const& dir, size_t depth, TreeBuild& out)
{
    auto key = path_key(dir);
    std::shared_ptr<Listing const> listing;
    auto cached = request.listings.find(key);
    Listing const* previous = cached == request.listings.end() ? nullptr : cached->second.get();
    // The old listing is used again on three conditions: it was trusted when read, no event named
    // the folder, and its stamp still matches the disk. Failing one, the folder is read and
    // counted.
    if (previous && previous->trusted && !request.changed.count(key) && folder_stamp(dir) == previous->stamp) {
        listing = cached->second;
    } else {
        listing = read_listing(dir, previous);
        ++out.folders_read;
    }
    out.listings[key] = listing;
    for (auto const& entry : listing->entries) {
        out.rows.push_back({ entry.path, entry.name, depth, entry.is_dir, false });
        if (entry.is_dir && !request.expanded.empty() && request.expanded.count(path_key(entry.path)))
            build_folder(request, entry.path, depth + 1, out);
    }
}

}

TreeBuild build_tree(TreeRequest const& request)
{
    // Works from the request alone and touches no FileTree, which is what lets it run off the UI
    // thread.
    TreeBuild out;
    build_folder(request, request.root, 0, out);
    // The rows' icons are looked up in the icon theme: read here, the frame that first shows
    // rows would parse it on the UI thread.
    (void)file_icons::load_icon_theme();
    return out;
}

std::string file_name_text(fs::path const& path) { return base::utf8_lossy(path.filename().native()); }

std::string relative_text(fs::path const& root, fs::path const& path)
{
    if (auto rest = workspace::path_below(path, root))
        return base::utf8_lossy(rest->native());
    return base::utf8_lossy(path.native());
}

// Resolves links in the parent but not in the entry itself. If /p/out links to /etc, then /p/out/x
// has the parent /etc and is refused for the root /p, while /p/out has the parent /p and passes,
// since acting on it touches the link.
bool lies_inside(fs::path const& root, fs::path const& path)
{
    auto name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return false;
    std::error_code ec;
    auto parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec)
        return false;
    auto base = fs::weakly_canonical(root, ec);
    if (ec)
        return false;
    return workspace::path_below(parent, base).has_value();
}

NameCheck check_new_name(fs::path const& old_path, std::string_view submitted)
{
    NameCheck check;
    check.name = base::trim(submitted);
    if (check.name.empty()) {
        check.outcome = NameCheck::Outcome::Empty;
        return check;
    }
    if (check.name.find('/') != std::string::npos || check.name.find('\0') != std::string::npos || check.name == "." || check.name == "..") {
        check.outcome = NameCheck::Outcome::Invalid;
        return check;
    }
    check.new_path = old_path.parent_path() / check.name;
    auto old_name = old_path.filename().native();
    // Tested before the name is looked up on disk: an unchanged name is no clash and needs no
    // rename.
    if (check.name == old_name) {
        check.outcome = NameCheck::Outcome::Unchanged;
        return check;
    }
    // This answer can be out of date by the time the background rename runs, so rename_entry has a
    // refusal of its own.
    if (taken_by_another(old_path, check.new_path)) {
        check.outcome = NameCheck::Outcome::Exists;
        return check;
    }
    return check;
}

std::string refusal_text(NameCheck const& check)
{
    switch (check.outcome) {
    case NameCheck::Outcome::Empty:
        return text_of(NAME_EMPTY);
    case NameCheck::Outcome::Invalid:
        return fill(NAME_INVALID, check.name);
    case NameCheck::Outcome::Exists:
        return fill(NAME_EXISTS, check.name);
    case NameCheck::Outcome::Go:
    case NameCheck::Outcome::Unchanged:
        break;
    }
    return {};
}

base::Status rename_entry(fs::path const& old_path, fs::path const& new_path)
{
    // Refuse to replace what appeared at the new name since the check. Only a
    // case-blind disk, where both spellings are one entry, renames over it.
    bool same = ascii_case_only(old_path.filename().native(), new_path.filename().native()) && same_entry(old_path, new_path);
    // For one entry under two spellings RENAME_NOREPLACE would report that the new name exists, so
    // that case goes straight to the plain rename.
    if (!same) {
        if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // EINVAL and ENOSYS can mean that the file system or kernel lacks the flag; then the name
        // is looked up once more before a plain rename. Other errors, such as EEXIST, are final.
        if (errno != EINVAL && errno != ENOSYS)
            return base::err("{}", std::strerror(errno));
        if (exists_following_links(new_path))
            return base::err("{}", std::strerror(EEXIST));
    }
    std::error_code ec;
    fs::rename(old_path, new_path, ec);
    if (ec)
        return base::err("{}", error_text(ec));
    return {};
}

base::Status remove_entry(fs::path const& path, bool to_trash)
{
    if (to_trash) {
        auto const* io = gui::gio();
        if (!io)
            return base::err("cannot move to the trash: GIO is not installed");
        GFile* file = io->file_new_for_path(path.c_str());
        GError* error = nullptr;
        bool ok = io->file_trash(file, nullptr, &error);
        // The file object is released on both outcomes, and below the error's text is copied
        // before the error is freed.
        io->object_unref(file);
        if (!ok) {
            std::string message = error ? error->message : "cannot move to the trash";
            if (error)
                g_error_free(error);
            return base::err("{}", message);
        }
        return {};
    }
    // The entry's own status: a link to a folder is removed as a link, and the
    // recursive removal never descends through links either.
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    if (ec)
        return base::err("{}", error_text(ec));
    if (st.type() == fs::file_type::directory)
        fs::remove_all(path, ec);
    else
        fs::remove(path, ec);
    if (ec)
        return base::err("{}", error_text(ec));
    return {};
}

// ---- the tree ----

FileTree::FileTree(fs::path root)
    : m_root(std::move(root))
{
}

namespace {

constexpr i18n::Message LOADING { "Loading…", "加载中…", "読み込み中…" };

std::shared_ptr<std::string const> const& loading_name()
{
    static auto const name = std::make_shared<std::string const>("");
    return name;
}

Row loading_row(fs::path const& folder, size_t depth) { return { folder, loading_name(), depth, false, true }; }

// The same row of the same listing: the shared name says so without comparing paths.
bool same_row(Row const& a, Row const& b)
{
    // Loading rows share one name pointer whatever their folder, which is why their paths are
    // compared as well.
    return a.name == b.name && a.depth == b.depth && a.is_dir == b.is_dir && a.loading == b.loading && (!a.loading || a.path == b.path);
}

}

gui::Entity<FileTree> FileTree::create(fs::path root, gui::App& app)
{
    return app.new_entity<FileTree>([&](gui::Context<FileTree>& cx) {
        FileTree tree(root);
        tree.m_focus = cx.focus_handle();
        tree.m_menu_focus = cx.focus_handle();
        tree.m_rows.push_back(loading_row(root, 0));
        // The list state begins with one item for the single loading row above; from here on a
        // change to m_rows needs the matching splice.
        tree.m_list = std::make_shared<gui::ListState>(1, 224.f, nullptr);
        tree.start_watching(cx);
        tree.request_build(cx);
        return tree;
    });
}

bool FileTree::is_expanded(fs::path const& path) const { return m_expanded.count(path_key(path)) != 0; }

std::vector<fs::path> FileTree::expanded() const
{
    std::vector<fs::path> out;
    for (auto const& [key, path] : m_expanded)
        out.push_back(path);
    std::sort(out.begin(), out.end());
    return out;
}

// Raising m_shape tells a build already under way that its rows are out of date; on_build_done
// compares the two numbers.
void FileTree::expand_key(fs::path const& path)
{
    m_expanded.emplace(path_key(path), path);
    ++m_shape;
}

// Also serves toggle_row as the test for an open folder: false means that nothing was erased and
// the folder was closed.
bool FileTree::collapse_key(fs::path const& path)
{
    ++m_shape;
    return m_expanded.erase(path_key(path)) != 0;
}

void FileTree::start_watching(gui::Context<FileTree>& cx)
{
    auto [tx, rx] = gui::channel<std::vector<fs::path>>();
    auto sender = std::make_shared<gui::Sender<std::vector<fs::path>>>(tx);
    auto watcher = base::FileWatcher::create([sender](std::vector<base::WatchEvent> const& events) {
        // Only names coming and going change the rows; writes into files do not.
        std::vector<fs::path> folders;
        for (auto const& e : events) {
            using Kind = base::WatchEvent::Kind;
            if (e.kind == Kind::Overflow) {
                // An empty path stands for lost events; folders_changed then marks each listing it
                // has.
                folders.push_back({});
            } else if (e.kind == Kind::Create || e.kind == Kind::Remove || e.kind == Kind::Rename) {
                if (is_skipped_name(e.path.filename().native()))
                    continue;
                // A new folder /p/a/b reports /p/a, whose rows change, and /p/a/b itself, whose
                // listing may be left from an earlier folder of that name.
                folders.push_back(e.path.parent_path());
                if (e.is_dir)
                    folders.push_back(e.path);
            }
        }
        if (!folders.empty())
            (void)sender->send(std::move(folders));
    });
    if (watcher.is_error() || (*watcher)->watch(m_root, false).is_error())
        return;
    m_watcher = std::move(watcher).value();
    m_watch_task = cx.receive(std::move(rx), [](FileTree& self, std::vector<fs::path> folders, gui::Context<FileTree>& cx) { self.folders_changed(folders, cx); });
}

void FileTree::folders_changed(std::vector<fs::path> const& folders, gui::Context<FileTree>& cx)
{
    bool shown = false;
    for (auto const& folder : folders) {
        if (folder.empty()) {
            for (auto const& [key, listing] : m_listings)
                m_changed.insert(key);
            shown = true;
            continue;
        }
        // A folder the rows do not show is read when it opens: nothing to do now.
        auto key = path_key(folder);
        if (m_listings.count(key)) {
            m_changed.insert(key);
            shown = true;
        }
    }
    if (!shown)
        return;
    auto now = cx.now();
    if (!m_settle_start)
        m_settle_start = now;
    // Each change of a burst waits a little more, up to the limit from its first.
    using Span = std::chrono::steady_clock::duration;
    // If the settle time were 100 ms and the limit 500 ms, a change 450 ms after the first would
    // wait 50 ms, and one past the limit would not wait.
    auto delay = std::min<Span>(WATCH_SETTLE, std::max<Span>(Span::zero(), *m_settle_start + WATCH_SETTLE_LIMIT - now));
    m_settle_timer = cx.after(delay, [](FileTree& self, gui::Context<FileTree>& cx) { self.settle_changes(cx); });
}

void FileTree::settle_changes(gui::Context<FileTree>& cx)
{
    m_settle_start.reset();
    request_build(cx);
}

// One build runs at a time. A request made meanwhile is remembered in m_build_again, and
// on_build_done starts one more build for however many came.
void FileTree::request_build(gui::Context<FileTree>& cx)
{
    if (m_building) {
        m_build_again = true;
        return;
    }
    m_building = true;
    m_build_again = false;
    // The changed folders move into the request; events that arrive during the build gather in the
    // emptied set for the next one. The shape is captured now, along with the open folders it
    // belongs to.
    TreeRequest request { m_root, m_expanded, m_listings, std::move(m_changed) };
    m_changed.clear();
    m_build_task = cx.spawn_background([request = std::move(request)] { return build_tree(request); },
        [shape = m_shape](FileTree& self, TreeBuild build, gui::Context<FileTree>& cx) { self.on_build_done(shape, std::move(build), cx); });
}

void FileTree::on_build_done(std::uint64_t shape, TreeBuild build, gui::Context<FileTree>& cx)
{
    // Cleared first, because request_build below would otherwise do no more than set
    // m_build_again.
    m_building = false;
    m_folders_read += build.folders_read;
    m_listings = std::move(build.listings);
    if (m_watcher)
        for (auto const& [key, listing] : m_listings)
            (void)m_watcher->watch(listing->folder, false);
    // Folders opened or closed meanwhile: these rows are of another shape; the listings still serve.
    if (shape != m_shape) {
        request_build(cx);
        return;
    }
    // A fold still moving ends where it was going: the new rows replace its block.
    m_fold.reset();
    apply_rows(std::move(build.rows), cx);
    if (m_build_again)
        request_build(cx);
}

void FileTree::apply_rows(std::vector<Row> rows, gui::Context<FileTree>& cx)
{
    // Finds the equal rows at both ends and replaces what lies between. For 10 old rows and 13 new
    // ones with three inserted after the fourth, the prefix is 4 and the suffix 6, and the splice
    // covers 4 to 4 with 3 items.
    size_t common = std::min(m_rows.size(), rows.size());
    size_t prefix = 0;
    while (prefix < common && same_row(m_rows[prefix], rows[prefix]))
        ++prefix;
    size_t suffix = 0;
    // Held to what the prefix left over, or a row could count at both ends and the splice range
    // would run backwards.
    while (suffix < common - prefix && same_row(m_rows[m_rows.size() - 1 - suffix], rows[rows.size() - 1 - suffix]))
        ++suffix;
    bool changed = prefix != m_rows.size() || prefix != rows.size();
    if (changed) {
        // Has to come before the swap, as it needs the old row count.
        m_list->splice({ prefix, m_rows.size() - suffix }, rows.size() - suffix - prefix);
        std::swap(m_rows, rows);
        // The old rows go on the pool: freeing a big folder's paths is no work for the UI thread.
        if (rows.size() > 4096)
            cx.app().background().spawn([old = std::make_shared<std::vector<Row>>(std::move(rows))]() mutable { old.reset(); });
    }
    // Rows of an older shape do not get this far, so these were built with the awaited folder
    // open. Its block is the run of deeper rows behind it: depths 0 1 1 2 0 from row 0 give an end
    // of 4. If the folder has gone from the rows, no fold starts.
    if (m_awaiting) {
        auto awaited = std::move(*m_awaiting);
        m_awaiting.reset();
        m_loading_timer = {};
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].is_dir && workspace::path_eq(m_rows[i].path, awaited)) {
                size_t end = i + 1;
                while (end < m_rows.size() && m_rows[end].depth > m_rows[i].depth)
                    ++end;
                auto spring = motion::Spring::create(0, FOLD_STIFFNESS, FOLD_DAMPING);
                spring.last = cx.now();
                spring.mass = 1;
                spring.rest_threshold = 0.001f;
                m_fold = FoldAnimation { spring, i, i + 1, end, true };
                break;
            }
        }
        // An empty folder leaves the rows as they were, yet its chevron still has to turn.
        changed = true;
    }
    if (changed)
        cx.notify();
}

void FileTree::show_loading_row(gui::Context<FileTree>& cx)
{
    // While a fold moves, an inserted row would shift the indices it holds.
    if (!m_awaiting || m_fold)
        return;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].is_dir && workspace::path_eq(m_rows[i].path, *m_awaiting)) {
            if (i + 1 < m_rows.size() && m_rows[i + 1].loading)
                return;
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(i) + 1, loading_row(m_rows[i].path, m_rows[i].depth + 1));
            m_list->splice({ i + 1, i + 1 }, 1);
            cx.notify();
            return;
        }
    }
}

// Ends the current fold. An opening one just leaves its rows at full height, while a closing one
// has kept its rows for the motion and drops them now.
void FileTree::collapse_rows()
{
    auto fold = std::move(m_fold);
    m_fold.reset();
    if (!fold || fold->expanding)
        return;
    size_t end = std::min(fold->end, m_rows.size());
    size_t start = std::min(fold->start, end);
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(start), m_rows.begin() + std::ptrdiff_t(end));
    m_list->splice({ start, end }, 0);
}

void FileTree::refresh(gui::Context<FileTree>& cx) { request_build(cx); }

void FileTree::select(fs::path path, gui::Context<FileTree>& cx)
{
    m_selected = std::move(path);
    cx.notify();
}

void FileTree::emit_open(fs::path path, gui::Context<FileTree>& cx) { cx.emit(Event { Event::Kind::Open, std::move(path), {} }); }

void FileTree::toggle_row(size_t index, gui::Window& window, gui::Context<FileTree>& cx)
{
    m_focus.focus(window);
    if (index >= m_rows.size() || m_rows[index].loading)
        return;
    // A copy, because collapse_rows below may erase rows and move the one it came from.
    fs::path path = m_rows[index].path;
    if (!m_rows[index].is_dir) {
        emit_open(std::move(path), cx);
        return;
    }
    size_t shift = 0;
    if (m_fold) {
        if (m_fold->row == index) {
            // The same folder again while it moves: head back from where it is.
            m_fold->expanding = !m_fold->expanding;
            if (m_fold->expanding)
                expand_key(path);
            else
                collapse_key(path);
            cx.notify();
            return;
        }
        // Rows of a closing block are about to go and take no clicks.
        if (!m_fold->expanding && m_fold->start <= index && index < m_fold->end)
            return;
        // collapse_rows will remove the closing block above the clicked row. With a block from 3
        // to 7, row 9 becomes row 5.
        if (!m_fold->expanding && index >= m_fold->end)
            shift = m_fold->end - m_fold->start;
    }
    collapse_rows();
    index -= shift;
    size_t depth = m_rows[index].depth;
    auto spring = [&](float value) {
        auto s = motion::Spring::create(value, FOLD_STIFFNESS, FOLD_DAMPING);
        s.last = cx.now();
        s.mass = 1;
        s.rest_threshold = 0.001f;
        return s;
    };
    // Closing needs no build: the rows are already here and stay until the fold has run from 1 to
    // 0.
    if (collapse_key(path)) {
        if (m_awaiting && workspace::path_eq(*m_awaiting, path))
            m_awaiting.reset();
        size_t end = index + 1;
        while (end < m_rows.size() && m_rows[end].depth > depth)
            ++end;
        m_fold = FoldAnimation { spring(1), index, index + 1, end, false };
        cx.notify();
        return;
    }
    // The folder is read on the pool; it folds open when its rows come, and
    // shows a loading row if they are slow.
    expand_key(path);
    m_awaiting = path;
    m_loading_timer = cx.after(LOADING_DELAY, [](FileTree& self, gui::Context<FileTree>& cx) { self.show_loading_row(cx); });
    request_build(cx);
    cx.notify();
}

// Runs at the start of each render, ahead of the list. The rows in the fold change height with the
// spring, so the list must measure them again; once the spring rests, collapse_rows ends the fold.
void FileTree::step_fold(gui::Window& window)
{
    if (!m_fold)
        return;
    m_fold->spring.step(window, window.app().reduce_motion(), m_fold->expanding ? 1.f : 0.f);
    m_list->remeasure_items({ m_fold->start, std::min(m_fold->end, m_rows.size()) });
    if (m_fold->spring.is_settled())
        collapse_rows();
}


void FileTree::open_menu_at(size_t index, gui::Point position, gui::Window& window, gui::Context<FileTree>& cx)
{
    cx.stop_propagation();
    if (index < m_rows.size() && m_rows[index].loading)
        return;
    // The menu keeps the path and not the index, so rows that shift while it is open do not change
    // its target.
    if (index < m_rows.size())
        m_menu = MenuState { m_rows[index].path, position };
    m_menu_focus.focus(window);
    cx.notify();
}

void FileTree::close_menu(gui::Window& window, gui::Context<FileTree>& cx) { ui::close_menu(m_menu, m_focus, window, cx); }

void FileTree::run_menu_action(unsigned code, gui::Window& window, gui::Context<FileTree>& cx)
{
    if (m_rename) {
        // The keys belong to the rename field now.
        cx.propagate();
        return;
    }
    // The row under the menu comes before the selected one. The path is copied because close_menu
    // is given m_menu to close before the action runs.
    std::optional<fs::path> target = m_menu ? std::optional(m_menu->path) : m_selected;
    if (!target)
        return;
    close_menu(window, cx);
    switch (code) {
    case CopyPathAction: {
        auto text = base::utf8_lossy(target->native());
        cx.write_clipboard(text);
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Success, text_of(PATH_COPIED)).detail(text).with_key("tree-copy"));
        break;
    }
    case CopyRelativePathAction: {
        auto text = relative_text(m_root, *target);
        cx.write_clipboard(text);
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Success, text_of(RELATIVE_COPIED)).detail(text).with_key("tree-copy"));
        break;
    }
    case RevealAction:
        (void)cx.app().reveal_path(*target);
        break;
    case RenameAction: {
        m_rename.reset();
        auto field = workspace::field::Field::create(file_name_text(*target), window, cx.app());
        auto subscription = cx.subscribe(field,
            [window_id = window.id()](FileTree& self, gui::Entity<workspace::field::Field> const& f, workspace::field::FieldEvent const& e, gui::Context<FileTree>& cx) {
                // The window is looked up by its id at each event, since it may have closed after
                // the field was made.
                if (auto* w = cx.app().window(window_id))
                    self.commit_rename(f.id(), e, *w, cx);
            });
        m_rename = RenameState { *target, std::move(field), std::move(subscription) };
        cx.notify();
        break;
    }
    case TrashAction:
        start_removal(*target, true, cx);
        break;
    case DeleteAction:
        // Permanent deletion asks first, unlike the trash. The tree is held weakly, since it may
        // be gone by the time of the answer.
        window.prompt(fill(DELETE_PROMPT, base::visible_name(file_name_text(*target))), text_of(CANT_UNDO), { text_of(DELETE_BUTTON), text_of(CANCEL_BUTTON) },
            [weak = cx.weak_entity(), path = *target](size_t answer, gui::Window&, gui::App& app) {
                // 0 is the first button, Delete; other answers leave the file alone.
                if (answer != 0)
                    return;
                weak.update(app, [&](FileTree& self, gui::Context<FileTree>& cx) { self.start_removal(path, false, cx); });
            });
        break;
    default:
        break;
    }
}

void FileTree::start_removal(fs::path path, bool to_trash, gui::Context<FileTree>& cx)
{
    cx.spawn_background(
          [root = m_root, path, to_trash] {
              // The job works on copies and tests the location just before it removes, not when
              // the menu opened. An error travels back as text for on_remove_done to show.
              RemovalResult result { path, std::nullopt, to_trash };
              if (!lies_inside(root, path))
                  result.error = "it is not inside the project folder";
              else if (auto status = remove_entry(path, to_trash); status.is_error())
                  result.error = status.error();
              return result;
          },
          [](FileTree& self, RemovalResult result, gui::Context<FileTree>& cx) { self.on_remove_done(std::move(result), cx); })
        .detach();
}

void FileTree::commit_rename(gui::EntityId field, workspace::field::FieldEvent const& event, gui::Window& window, gui::Context<FileTree>& cx)
{
    if (!m_rename || m_rename->field.id() != field)
        return;
    // Taken out before the focus moves, so that a further event from this field finds no rename
    // and cannot start a second one.
    auto rename = std::move(*m_rename);
    m_rename.reset();
    // Focus returns to the tree if the field still has it; a click elsewhere keeps the focus it
    // took.
    if (rename.field.read(cx.app()).focus_handle().is_focused(window))
        m_focus.focus(window);
    cx.notify();
    if (!event.text)
        return;
    auto check = check_new_name(rename.path, *event.text);
    if (check.outcome == NameCheck::Outcome::Unchanged)
        return;
    if (check.outcome != NameCheck::Outcome::Go) {
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, text_of(COULDNT_RENAME)).detail(refusal_text(check)).with_key("tree-rename"));
        return;
    }
    cx.spawn_background(
          [root = m_root, old_path = rename.path, new_path = check.new_path] {
              RenameResult result { old_path, new_path, std::nullopt };
              if (!lies_inside(root, old_path) || !lies_inside(root, new_path))
                  result.error = "it is not inside the project folder";
              else if (auto status = rename_entry(old_path, new_path); status.is_error())
                  result.error = status.error();
              return result;
          },
          [](FileTree& self, RenameResult result, gui::Context<FileTree>& cx) { self.on_rename_done(std::move(result), cx); })
        .detach();
}

void FileTree::on_rename_done(RenameResult result, gui::Context<FileTree>& cx)
{
    if (result.error) {
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, text_of(COULDNT_RENAME)).detail(*result.error).with_key("tree-rename"));
        return;
    }
    std::unordered_map<std::string, fs::path> moved;
    // Open folders at or below the renamed path keep their state under the new one: with a renamed
    // to b, a/c becomes b/c. An empty rest is the folder itself, where joining would add a
    // trailing slash.
    for (auto const& [key, path] : m_expanded) {
        fs::path now = path;
        if (auto rest = workspace::path_below(path, result.old_path))
            now = rest->empty() ? result.new_path : result.new_path / *rest;
        moved.emplace(path_key(now), now);
    }
    m_expanded = std::move(moved);
    ++m_shape;
    // Marks the parent so that its listing is read again without waiting for the watcher.
    m_changed.insert(path_key(result.old_path.parent_path()));
    m_changed.insert(path_key(result.new_path.parent_path()));
    request_build(cx);
    cx.emit(Event { Event::Kind::Renamed, result.old_path, result.new_path });
    cx.notify();
}

void FileTree::on_remove_done(RemovalResult result, gui::Context<FileTree>& cx)
{
    auto name = file_name_text(result.path);
    if (result.error) {
        toast::show(cx.app(), toast::Toast::create(toast::Kind::Error, text_of(result.to_trash ? COULDNT_TRASH : COULDNT_DELETE))
                                  .detail(name + ": " + *result.error)
                                  .with_key("tree-remove"));
        return;
    }
    // Open folders below the removed one go too, or a new folder of the same name would appear
    // already open.
    std::erase_if(m_expanded, [&](auto const& item) { return workspace::path_below(item.second, result.path).has_value(); });
    ++m_shape;
    m_changed.insert(path_key(result.path.parent_path()));
    request_build(cx);
    toast::show(cx.app(), toast::Toast::create(toast::Kind::Success, text_of(result.to_trash ? MOVED_TO_TRASH : DELETED)).detail(name).with_key("tree-remove"));
    cx.emit(Event { Event::Kind::Removed, result.path, {} });
    cx.notify();
}

// ---- drawing ----

gui::AnyElement FileTree::render_row(size_t index, gui::Window& window, gui::Context<FileTree>& cx)
{
    if (index >= m_rows.size())
        return gui::div();
    auto const& row = m_rows[index];
    // The extra 20 px are the 14 px chevron and the 6 px gap of an ordinary row, so the text
    // begins where the icons do.
    if (row.loading)
        return gui::div()
            .id({ "tree-row", index })
            .flex()
            .items_center()
            .w_full()
            .h(ROW_HEIGHT)
            .flex_none()
            .pl(6 + 12 * float(row.depth) + 20)
            .text_size(theme::ui_font_size() * 0.875f)
            .text_color(theme::pair(0x7C776F, 0x8E867B))
            .child(gui::text(text_of(LOADING)));

    std::optional<float> reveal;
    float p = 0;
    // The block is uncovered from its top. With four rows and p at 0.375 the total is 42 px, so
    // the rows show 28, 14, 0 and 0 px.
    if (m_fold && m_fold->start <= index && index < m_fold->end) {
        p = std::clamp(m_fold->spring.position, 0.f, 1.f);
        float total = float(m_fold->end - m_fold->start) * ROW_HEIGHT * p;
        reveal = std::clamp(total - float(index - m_fold->start) * ROW_HEIGHT, 0.f, ROW_HEIGHT);
    }
    bool open = row.is_dir && is_expanded(row.path);
    // The folder being folded takes its angle from the spring, from 0 to a quarter turn of
    // 1.5707964 radians; other rows sit at one of the two ends.
    float angle = m_fold && m_fold->row == index ? m_fold->spring.position * 1.5707964f : open ? 1.5707964f : 0.f;
    bool selected = m_selected && workspace::path_eq(*m_selected, row.path);
    bool menu_target = m_menu && workspace::path_eq(m_menu->path, row.path);
    bool renaming = m_rename && workspace::path_eq(m_rename->path, row.path);

    auto hover_bg = theme::pair(0x262420, 0xF2ECE3);
    auto box = gui::div();
    box.id({ "tree-row", index })
        .flex()
        .flex_row()
        .items_center()
        .w_full()
        .h(ROW_HEIGHT)
        .flex_none()
        .gap(6)
        .pl(6 + 12 * float(row.depth))
        .pr(8)
        .rounded(8 / 1.13f)
        .cursor_pointer()
        .text_size(theme::ui_font_size() * 0.875f)
        .text_color(selected ? theme::pair(0xF8F5F1, 0x1A150F) : theme::pair(0xC2BDB6, 0x59534A));
    if (selected)
        box.bg(theme::pair(0x2E2B27, 0xEDE6DC));
    else if (menu_target)
        box.bg(hover_bg);
    if (!selected)
        box.hover([hover_bg](gui::Style& s) { s.background = hover_bg; });

    // A file gets a blank of the chevron's width, so that icons at one depth line up.
    if (row.is_dir)
        box.child(chevron(angle, theme::pair(0x7C776F, 0x8E867B)));
    else
        box.child(gui::div().w(14).h(14).flex_none());
    box.child(file_icons::icon_element(row.is_dir ? file_icons::folder_icon(*row.name, open) : file_icons::icon_for_name(*row.name)));
    if (renaming)
        box.child(gui::div().flex().flex_1().min_w(0).text_color(theme::pair(0xF8F5F1, 0x1A150F)).child(gui::AnyElement(m_rename->field)));
    else
        box.child(gui::div().min_w(0).overflow_hidden().child(gui::text(base::visible_name(*row.name)).truncate()));

    box.on_click(cx.listener([index](FileTree& self, gui::ClickEvent const&, gui::Window& window, gui::Context<FileTree>& cx) { self.toggle_row(index, window, cx); }));
    box.on_mouse_down(gui::MouseButton::Right, cx.listener([index](FileTree& self, gui::MouseDownEvent const& e, gui::Window& window, gui::Context<FileTree>& cx) {
        self.open_menu_at(index, e.position, window, cx);
    }));
    (void)window;

    if (!reveal)
        return box;
    // The row keeps its full height inside a clipping box, so it is uncovered and not squeezed.
    return gui::div().w_full().h(*reveal).flex_none().overflow_hidden().opacity(p).child(std::move(box));
}

namespace {

gui::AnyElement menu_row(unsigned code, MenuItem const& item, bool danger, gui::Context<FileTree>& cx)
{
    std::string hint;
    if (auto const* entry = keymap::entry_for(item.action))
        hint = ui::keystroke_label(entry->keystrokes);
    auto color = danger ? theme::color(46) : theme::color(4);
    return gui::div()
        .id({ "tree-menu", code })
        .flex()
        .flex_row()
        .items_center()
        .px(8)
        .gap(8)
        .h(28)
        .rounded(8 / 1.13f)
        .cursor_pointer()
        .text_size(theme::ui_font_size() * 0.875f)
        .text_color(color)
        .hover([bg = theme::pair(0x2E2B27, 0xF2ECE3)](gui::Style& s) { s.background = bg; })
        .child(ui::icon(item.icon, 16, danger ? theme::color(46) : theme::color(15)))
        // The label's own width is its basis, so the menu grows to the longest one.
        .child(gui::div().id({ "tree-menu-label", code }).flex_grow(1).flex_shrink(1).min_w(0).overflow_hidden().child(gui::text(text_of(item.label)).truncate()))
        .child(gui::div().flex_none().text_size(theme::ui_font_size() * 0.75f).text_color(theme::pair(0x7C776F, 0x8E867B)).child(gui::text(hint)))
        .on_click(cx.listener([code](FileTree& self, gui::ClickEvent const&, gui::Window& window, gui::Context<FileTree>& cx) { self.run_menu_action(code, window, cx); }));
}

gui::AnyElement menu_divider()
{
    return gui::div().h(1).flex_none().mt(4).mb(4).mx(8).bg(theme::is_dark() ? gui::rgb(0xF8F5F1, 0.07f) : gui::rgb(0x1A150F, 0.08f));
}

// Binds a key's action to the same code a menu click sends, so both run through run_menu_action.
template<typename A>
void bind_action(gui::Div& root, unsigned code, gui::Context<FileTree>& cx)
{
    root.on_action<A>(cx.listener([code](FileTree& self, A const&, gui::Window& window, gui::Context<FileTree>& cx) { self.run_menu_action(code, window, cx); }));
}

}

gui::AnyElement FileTree::render(gui::Window& window, gui::Context<FileTree>& cx)
{
    step_fold(window);

    auto weak = cx.weak_entity();
    // The list belongs to the tree, so its callback holds the tree weakly; a strong handle would
    // form a cycle and keep both alive. If the tree is gone the empty div is returned.
    m_list->set_render([weak](size_t index, gui::Window& w, gui::App& app) {
        gui::AnyElement out = gui::div();
        weak.update(app, [&](FileTree& self, gui::Context<FileTree>& cx) { out = self.render_row(index, w, cx); });
        return out;
    });

    auto root = gui::div();
    root.id("file-tree").key_context("FileTree").track_focus(m_focus).relative().size_full();
    bind_action<file_tree::CopyPath>(root, CopyPathAction, cx);
    bind_action<file_tree::CopyRelativePath>(root, CopyRelativePathAction, cx);
    bind_action<file_tree::RevealInFinder>(root, RevealAction, cx);
    bind_action<file_tree::Rename>(root, RenameAction, cx);
    bind_action<file_tree::Trash>(root, TrashAction, cx);
    bind_action<file_tree::Delete>(root, DeleteAction, cx);

    // How far the list is from its two ends, for the edge fades, read only as far as they
    // reach: a folder's rows are not summed each frame.
    auto viewport = m_viewport;
    auto room = m_list->room(*viewport, ROW_HEIGHT, EDGE_FADE);

    root.child(gui::list(m_list).size_full());
    // The wheel moves the list without rendering this view again: once the list has taken
    // its new place, ends that lie otherwise than these fades show render them again.
    auto tree = cx.entity_id();
    root.child(gui::canvas(
        [viewport, list = m_list, room, tree](gui::Bounds b, gui::Window& window) {
            *viewport = b.size.height;
            if (list->room(*viewport, ROW_HEIGHT, EDGE_FADE) != room)
                window.defer([tree](gui::Window&, gui::App& app) { app.notify(tree); });
        },
        [](gui::Bounds, gui::Window&) {})
            .absolute()
            .top(0)
            .left(0)
            .w(gui::relative(1))
            .h(gui::relative(1)));
    root.child(edge::fades(theme::color(0), room.above, room.below));

    // The offset of −8 cancels the frame's padding of 8, so the menu's corner lies at the clicked
    // point unless it has to snap inside the window.
    if (m_menu) {
        auto menu = gui::div();
        menu.id("tree-menu").key_context("TreeMenu").track_focus(m_menu_focus).flex().flex_col().min_w(240).p(4);
        auto ink = theme::pair(0xF8F5F1, 0x1A150F);
        menu.bg(theme::pair(0x1E1D1A, 0xFFFDFB))
            .border(1)
            .border_color(theme::pair(0x403D37, 0xDED6C9))
            .rounded(20 / 1.13f)
            .shadow({ { ink.with_alpha(0.06f), { 0, 1 }, 2, 0, false }, { ink.with_alpha(0.14f), { 0, 12 }, 32, -6, false } });
        auto ui_font = theme::ui_font();
        menu.font_family(ui_font.family).font_features(ui_font.features).font_fallbacks(ui_font.fallbacks);
        ui::close_menu_listeners(menu, cx, [](FileTree& self, gui::Window& window, gui::Context<FileTree>& cx) { self.close_menu(window, cx); });
        // Dividers after 1, 2 and 3 make four groups: the two copies, the containing folder, the
        // rename, and trash with delete.
        for (unsigned code = 0; code < 6; ++code) {
            menu.child(menu_row(code, MENU_ITEMS[code], code == DeleteAction, cx));
            if (code == 1 || code == 2 || code == 3)
                menu.child(menu_divider());
        }
        // The clear 8 px frame keeps the menu that far inside the window.
        root.child(gui::deferred(gui::anchored()
                                     .position(m_menu->position)
                                     .offset({ -8, -8 })
                                     .fit(gui::AnchorFit::SnapToWindow)
                                     .child(gui::div().p(8).child(std::move(menu))))
                .with_priority(1));
    }
    return root;
}

}
