#include "hive/lines.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/utf8.h"

namespace hive {

namespace {

class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd { -1 };
};

// Reads from `offset` towards the end of the file, at most `budget` bytes.
bool read_from(int fd, std::uint64_t offset, size_t budget, std::string& out)
{
    std::string buf(std::min<size_t>(budget, 1 << 20), '\0');
    while (out.size() < budget) {
        size_t want = std::min(buf.size(), budget - out.size());
        ssize_t n = ::pread(fd, buf.data(), want, static_cast<off_t>(offset + out.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf.data(), static_cast<size_t>(n));
    }
    return true;
}

// `partial` while the rest of an overlong line is being skipped; a real
// unfinished line never is one NUL alone that is worth keeping.
std::string_view const SKIPPING { "\0", 1 };

void note_dropped(fs::path const& path)
{
    base::log("line dropped", fmt::format("{}: a line longer than {} bytes", base::utf8_lossy(path.string()), MAX_LINE_BYTES));
}

}

std::string read_new_lines(fs::path const& path, std::uint64_t& offset, std::string& partial, OnShrink on_shrink)
{
    auto const& native = path.native();
    if (native.empty() || native.find('\0') != std::string::npos)
        return {};
    Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return {};

    struct stat st { };
    bool measured = ::fstat(fd.get(), &st) == 0;
    if (!measured && on_shrink == OnShrink::Wait)
        return {};
    // A FIFO or a device has no tail to follow.
    if (measured && !S_ISREG(st.st_mode))
        return {};
    auto length = measured ? static_cast<std::uint64_t>(st.st_size) : 0;

    if (on_shrink == OnShrink::Restart && length < offset) {
        partial.clear();
        offset = 0;
    }
    if (length <= offset && (on_shrink == OnShrink::Wait || length == offset))
        return {};

    // A first look at a long file takes only its tail: what is older than that
    // the feed never shows, and reading it all would stall the caller.
    bool skip_cut_line = false;
    if (offset == 0 && partial.empty() && length > FIRST_READ_LIMIT) {
        offset = length - FIRST_READ_LIMIT - 1;
        skip_cut_line = true;
    }
    // What the file held when measured, so a short append costs a short buffer;
    // what grows meanwhile is read next time.
    std::string fresh;
    if (!read_from(fd.get(), offset, std::min<std::uint64_t>(MAX_READ_BYTES, length - offset), fresh))
        return {};
    offset += fresh.size();
    if (skip_cut_line) {
        auto cut = fresh.find('\n');
        fresh.erase(0, cut == std::string::npos ? fresh.size() : cut + 1);
    }

    std::string complete;
    std::string_view rest = fresh;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        if (end == std::string_view::npos) {
            if (partial == SKIPPING)
                break;
            if (partial.size() + rest.size() > MAX_LINE_BYTES) {
                note_dropped(path);
                partial = SKIPPING;
            } else {
                partial += rest;
            }
            break;
        }
        if (partial == SKIPPING) {
            partial.clear();
        } else if (partial.size() + end > MAX_LINE_BYTES) {
            note_dropped(path);
            partial.clear();
        } else {
            complete += partial;
            complete += rest.substr(0, end + 1);
            partial.clear();
        }
        rest.remove_prefix(end + 1);
    }
    if (complete.empty())
        return {};
    return base::utf8_lossy(complete);
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

}
