#include "git/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace git {

namespace fs = std::filesystem;

namespace {

bool inside(fs::path const& path, fs::path const& dir)
{
    std::error_code ec;
    auto real = fs::canonical(path, ec);
    if (ec)
        return false;
    auto base = fs::canonical(dir, ec);
    if (ec)
        return false;
    auto r = real.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++r) {
        if (r == real.end() || *r != *b)
            return false;
    }
    return true;
}

}

std::optional<FileRead> read_regular_file(fs::path const& path, uint64_t max_bytes, fs::path const* confine_to)
{
    if (confine_to && !inside(path, *confine_to))
        return std::nullopt;
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; fstat then decides.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    FileRead out;
    out.size = static_cast<uint64_t>(st.st_size);
    uint64_t want = std::min<uint64_t>(max_bytes, out.size);
    out.bytes.resize(want);
    uint64_t got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, out.bytes.data() + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    out.bytes.resize(got);
    ::close(fd);
    return out;
}

}
