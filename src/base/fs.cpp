/*
 * Saves, reads and protects files through POSIX calls. A save resolves links, fills a temporary in
 * the target's own directory, syncs it and renames it into place. The temporary's name carries the
 * writer's pid, which the stale-file sweep later uses to tell an abandoned file from one still
 * being written. The directory functions create folders with mode 0700, and the tree walk starts
 * only after its root has passed the ownership check.
 */
#include "base/fs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace base {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

Status write_all(int fd, std::string_view contents)
{
    // A write may take fewer bytes than asked, so each round resumes at `done`: if 4 of 10 bytes
    // go out, the next call starts at offset 4 with 6 left.
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return err(errno_text(errno));
        }
        done += static_cast<size_t>(n);
    }
    return ok();
}

}

namespace {

// Where a write to `path` lands: a link (say, to a dotfiles checkout) is followed
// to its target so the rename replaces the target, not the link.
fs::path through_links(fs::path path)
{
    // The hop limit ends a cycle of links; the path reached by then is returned.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)))
            break;
        auto target = fs::read_symlink(path, ec);
        if (ec)
            break;
        // A relative target counts from the link's own folder, not the working directory: `/a/b`
        // pointing to `c` gives `/a/c`.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}

namespace {

Status write_through_temporary(fs::path const& requested, std::string_view contents, unsigned mode)
{
    auto path = through_links(requested);
    auto dir = path.parent_path();
    // A bare file name has an empty parent, which could not be opened for the directory sync
    // below.
    if (dir.empty())
        dir = ".";
    // Stays empty when the target is missing or not a regular file; `mode` applies then.
    std::optional<unsigned> existing;
    if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        existing = static_cast<unsigned>(st.st_mode) & 07777u;
    static thread_local std::mt19937_64 rng { std::random_device {}() };
    // For `a.json` and pid 42 this gives something like `.a.json.tmp-42-1f3c9a`. O_EXCL below
    // makes a name clash fail instead of overwriting another writer's temporary.
    auto tmp = dir / fmt::format(".{}{}{}-{:x}", path.filename().string(), TEMPORARY_MARK, ::getpid(), rng() & 0xffffff);
    // Created owner-only when keeping a mode: never readable by others on the way.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existing ? 0600 : mode);
    if (fd < 0)
        return err("cannot write {}: {}", path.string(), errno_text(errno));
    // The mode exactly as it was, whatever the umask.
    if (existing && ::fchmod(fd, *existing) != 0) {
        // Saved first, because close and unlink may overwrite errno.
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return err("cannot write {}: {}", path.string(), errno_text(e));
    }
    auto written = write_all(fd, contents);
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file with missing contents.
    if (written.is_ok() && ::fsync(fd) != 0)
        written = err(errno_text(errno));
    ::close(fd);
    if (written.is_error()) {
        ::unlink(tmp.c_str());
        return err("cannot write {}: {}", path.string(), written.error());
    }
    // Both names are in one directory, so the rename replaces the target in a single step and
    // readers see either the old file or the new one.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return err("cannot write {}: {}", path.string(), errno_text(e));
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok();
}

}

Status write_file_atomic(fs::path const& path, std::string_view contents, unsigned mode) { return write_through_temporary(path, contents, mode); }

void remove_stale_temporaries(fs::path const& dir)
{
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        // The last mark is taken, so a file whose own name contains the mark is still split in
        // front of the pid.
        auto mark = name.rfind(TEMPORARY_MARK);
        if (name.empty() || name[0] != '.' || mark == std::string::npos)
            continue;
        // ".<name>.tmp-<pid>-<hex>": left by a process that is gone (a kill -9 mid-save).
        auto pid_text = name.substr(mark + std::strlen(TEMPORARY_MARK));
        auto dash = pid_text.find('-');
        if (dash == std::string::npos || dash == 0)
            continue;
        char* end = nullptr;
        long pid = std::strtol(pid_text.c_str(), &end, 10);
        // The number must end exactly at the dash, so `12x-ab` is skipped. Zero and negative
        // values must not reach kill, where they address process groups.
        if (end != pid_text.c_str() + dash || pid <= 0)
            continue;
        // Signal 0 delivers nothing and only probes the pid. Only ESRCH proves that the process is
        // gone; EPERM, for one, means it runs under another user.
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        // The entry's own type is tested, so a link with a matching name is kept.
        if (std::error_code kind; !fs::is_regular_file(it->symlink_status(kind)))
            continue;
        std::error_code gone;
        fs::remove(it->path(), gone);
    }
}

Result<std::string> read_file(fs::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return err("cannot read {}: {}", path.string(), errno_text(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            return err("cannot read {}: {}", path.string(), errno_text(e));
        }
        // Zero bytes mark the end of the file, which is why the size is never asked for
        // beforehand.
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<fs::path> keep_corrupt_copy(fs::path const& path)
{
    auto target = path;
    // Appended to the file name without a separator: `a.json` becomes `a.json.corrupt-1700000000`.
    // A second copy within the same second replaces the first.
    target += fmt::format(".corrupt-{}", static_cast<long long>(std::time(nullptr)));
    std::error_code ec;
    fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return err("cannot keep a copy of {}: {}", path.string(), ec.message());
    return target;
}

Status make_private_dir(fs::path const& path)
{
    // An existing entry is no error yet; the checks below decide whether it is acceptable.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return err("cannot create {}: {}", path.string(), std::strerror(errno));
    struct stat st { };
    // lstat looks at the link itself, where stat would report the folder behind it and let the
    // link pass.
    if (::lstat(path.c_str(), &st) != 0)
        return err("cannot read {}: {}", path.string(), std::strerror(errno));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return err("{} is not a directory", path.string());
    if (st.st_uid != ::geteuid())
        return err("{} belongs to another user", path.string());
    // Reached only for a real folder of this user, so no other user's mode is touched.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return err("cannot make {} private: {}", path.string(), std::strerror(errno));
    return ok();
}

namespace {

// 0 or the errno of the first folder that could not be made.
int make_missing_dirs(fs::path const& path)
{
    // stat follows links, so a link to a folder counts as an existing folder here, unlike in
    // `make_private_dir`.
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // Climbs to the nearest existing folder and creates on the way back: with only `/a` present,
    // `/a/b/c` makes `b`, then `c`. The comparison stops the climb at the root, which is its own
    // parent.
    if (path.has_parent_path() && path.parent_path() != path)
        if (int e = make_missing_dirs(path.parent_path()))
            return e;
    // Another process may have made the folder since the stat, so EEXIST counts as success.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

}

Status make_private_dirs(fs::path const& path)
{
    if (path.empty())
        return ok();
    if (int e = make_missing_dirs(path))
        return err("cannot create {}: {}", path.string(), std::strerror(e));
    return ok();
}

namespace {

// The owner's bits only: 0700 for a folder, the owner's part of a file's mode.
void tighten_below(int dir_fd, int depth)
{
    // Deeper than the program ever nests its folders: something else lives there.
    if (depth > 16)
        return;
    // closedir also closes the descriptor the listing was built on. The duplicate takes that,
    // while `dir_fd` stays open for the openat calls and remains the caller's to close.
    int listing = ::dup(dir_fd);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (auto* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // O_PATH with O_NOFOLLOW pins the very entry, a link included, without opening it.
        int fd = ::openat(dir_fd, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st { };
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
            unsigned mode = st.st_mode & 07777u;
            // A file with 0644 becomes 0600 and one with 0755 becomes 0700. Set-id and sticky bits
            // go as well, since `mode` includes them and `wanted` does not.
            unsigned wanted = S_ISDIR(st.st_mode) ? 0700u : (mode & 0700u);
            // chmod through the descriptor's own entry in /proc reaches the pinned object.
            if (mode != wanted)
                (void)::chmod(fmt::format("/proc/self/fd/{}", fd).c_str(), wanted);
            if (S_ISDIR(st.st_mode)) {
                // An O_PATH descriptor cannot be listed, so the folder is opened again by name.
                // The name may meanwhile denote another object, hence the device and inode
                // comparison before descending.
                int sub = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    struct stat again { };
                    if (::fstat(sub, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino)
                        tighten_below(sub, depth + 1);
                    ::close(sub);
                }
            }
        }
        ::close(fd);
    }
    ::closedir(dir);
}

}

Status tighten_tree(fs::path const& dir)
{
    // The root gets its 0700 here, as the walk below changes only the entries inside it.
    TRY_VOID(make_private_dir(dir));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return err("cannot read {}: {}", dir.string(), std::strerror(errno));
    tighten_below(fd, 0);
    ::close(fd);
    return ok();
}

std::optional<fs::path> home_dir()
{
    char const* home = std::getenv("HOME");
    if (!home || !*home)
        return std::nullopt;
    return fs::path(home);
}

}
