#include "base/watch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <utility>
#include <unistd.h>

#include "base/log.h"

namespace base {

namespace fs = std::filesystem;

namespace {
constexpr uint32_t watch_mask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_ATTRIB | IN_CLOSE_WRITE;
}

struct FileWatcher::State {
    int inotify_fd { -1 };
    int wake_fd { -1 };
    Handler handler;
    std::mutex mutex;
    struct Watch {
        fs::path path;
        bool recursive;
    };
    std::map<int, Watch> watches;
    std::vector<fs::path> unwatched;
    bool told { false };
    std::thread thread;

    ~State()
    {
        if (inotify_fd >= 0)
            ::close(inotify_fd);
        if (wake_fd >= 0)
            ::close(wake_fd);
    }

    Status add(fs::path const& path, bool recursive)
    {
        std::error_code ec;
        bool is_dir = fs::is_directory(path, ec);
        int wd = ::inotify_add_watch(inotify_fd, path.c_str(), watch_mask | (is_dir ? IN_ONLYDIR : 0));
        if (wd < 0)
            return err("cannot watch {}: {}", path.string(), std::strerror(errno));
        {
            std::lock_guard lock(mutex);
            watches[wd] = { path, recursive };
        }
        if (recursive && is_dir) {
            auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
            for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                std::error_code entry_ec;
                if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec)) {
                    int sub = ::inotify_add_watch(inotify_fd, it->path().c_str(), watch_mask | IN_ONLYDIR);
                    if (sub >= 0) {
                        std::lock_guard lock(mutex);
                        watches[sub] = { it->path(), true };
                    } else {
                        missed(it->path(), std::strerror(errno));
                    }
                }
            }
            // A walk cut short leaves the rest of the folder it was in unseen.
            if (ec)
                missed(it == fs::recursive_directory_iterator() ? path : it->path().parent_path(), ec.message());
        }
        return ok();
    }

    void missed(fs::path const& dir, std::string const& why)
    {
        std::error_code ec;
        if (!fs::exists(dir, ec) && !ec)
            return; // gone again before it could be watched
        bool first = false;
        {
            std::lock_guard lock(mutex);
            if (std::find(unwatched.begin(), unwatched.end(), dir) == unwatched.end())
                unwatched.push_back(dir);
            first = !std::exchange(told, true);
        }
        if (first)
            base::log("file watch", fmt::format("cannot watch {}: {}; polling there instead", dir.string(), why));
    }

    void run()
    {
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            pollfd fds[2] = { { inotify_fd, POLLIN, 0 }, { wake_fd, POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                handler({ WatchEvent { WatchEvent::Kind::Error, {}, false } });
                return;
            }
            if (fds[1].revents)
                return;
            ssize_t n = ::read(inotify_fd, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                return;
            }
            std::vector<WatchEvent> events;
            std::vector<fs::path> new_dirs;
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + e->len;
                if (e->mask & IN_Q_OVERFLOW) {
                    events.push_back({ WatchEvent::Kind::Overflow, {}, false });
                    continue;
                }
                fs::path base_path;
                bool recursive = false;
                {
                    std::lock_guard lock(mutex);
                    auto it = watches.find(e->wd);
                    if (it == watches.end())
                        continue;
                    base_path = it->second.path;
                    recursive = it->second.recursive;
                    if (e->mask & IN_IGNORED)
                        watches.erase(it);
                }
                if (e->mask & IN_IGNORED)
                    continue;
                fs::path path = e->len ? base_path / e->name : base_path;
                bool is_dir = e->mask & IN_ISDIR;
                WatchEvent::Kind kind = WatchEvent::Kind::Modify;
                if (e->mask & IN_CREATE)
                    kind = WatchEvent::Kind::Create;
                else if (e->mask & (IN_DELETE | IN_DELETE_SELF))
                    kind = WatchEvent::Kind::Remove;
                else if (e->mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF))
                    kind = WatchEvent::Kind::Rename;
                else if (e->mask & IN_ATTRIB)
                    kind = WatchEvent::Kind::Attribute;
                events.push_back({ kind, path, is_dir });
                if (recursive && is_dir && (e->mask & (IN_CREATE | IN_MOVED_TO)))
                    new_dirs.push_back(path);
            }
            for (auto const& dir : new_dirs) {
                if (auto status = add(dir, true); status.is_error())
                    missed(dir, status.error());
            }
            if (!events.empty())
                handler(events);
        }
    }
};

Result<std::unique_ptr<FileWatcher>> FileWatcher::create(Handler handler)
{
    auto state = std::make_shared<State>();
    state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state->inotify_fd < 0)
        return err("cannot start a file watcher: {}", std::strerror(errno));
    state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake_fd < 0)
        return err("cannot start a file watcher: {}", std::strerror(errno));
    state->handler = std::move(handler);
    state->thread = std::thread([s = state.get()] { s->run(); });
    return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(state)));
}

FileWatcher::FileWatcher(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

FileWatcher::~FileWatcher()
{
    uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(m_state->wake_fd, &one, sizeof one);
    if (m_state->thread.joinable())
        m_state->thread.join();
}

Status FileWatcher::watch(fs::path const& path, bool recursive) { return m_state->add(path, recursive); }

std::vector<fs::path> FileWatcher::unwatched() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->unwatched;
}

}
