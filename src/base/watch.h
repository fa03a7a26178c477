#pragma once
// A file-change watcher on inotify with a thread of its own. The handler runs on
// that thread with every batch of events; keep it short (send on a channel).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace base {

struct WatchEvent {
    enum class Kind { Create, Modify, Remove, Rename, Attribute, Overflow, Error };
    Kind kind { Kind::Modify };
    std::filesystem::path path; // empty for Overflow and Error
    bool is_dir { false };
};

class FileWatcher {
public:
    using Handler = std::function<void(std::vector<WatchEvent> const&)>;

    // Starts the watcher thread; an error when inotify is not available.
    static Result<std::unique_ptr<FileWatcher>> create(Handler handler);
    ~FileWatcher();

    FileWatcher(FileWatcher const&) = delete;
    FileWatcher& operator=(FileWatcher const&) = delete;

    // A recursive watch also watches every directory created below the path later.
    // A directory below it that cannot be watched is logged once and listed by
    // unwatched(); the watch itself still succeeds.
    Status watch(std::filesystem::path const& path, bool recursive);
    // The directories below recursive watches that are not watched, which the
    // caller has to poll.
    std::vector<std::filesystem::path> unwatched() const;

    struct State;

private:
    explicit FileWatcher(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}
