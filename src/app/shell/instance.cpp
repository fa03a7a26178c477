/*
 * Makes sure one process at a time owns a data directory, and lets a later start call the first to
 * the front. `claim` takes the file lock first and only then replaces the socket; if the lock is
 * taken, it talks to the holder through that socket instead. The owner then calls `listen`, whose
 * thread checks each peer, runs the callback and answers. A pipe wakes that thread when it has to
 * end, and the lock is the last thing given up before the directory's descriptor.
 */
#include "app/shell/instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"

namespace instance {

namespace fs = std::filesystem;

namespace {

constexpr char const* LOCK_NAME = "instance.lock";
constexpr char const* SOCKET_NAME = "instance.sock";
// Both messages have a fixed length, 6 and 7 bytes, and each reader asks for just that many, so
// neither side waits for the other to close.
constexpr std::string_view REQUEST = "raise\n";
constexpr std::string_view ANSWER = "raised\n";

// A socket address through the folder's descriptor, so a long data directory
// path never overflows sun_path.
bool socket_address(int dir_fd, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // Descriptor 5 gives "/proc/self/fd/5/instance.sock", 29 bytes, whatever the length of the
    // real path. The descriptor must stay open while the address is in use.
    auto path = fmt::format("/proc/self/fd/{}/{}", dir_fd, SOCKET_NAME);
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Only this user's processes are spoken to, at either end.
bool same_user(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool wait_for(int fd, short events, int timeout_ms)
{
    pollfd p { fd, events, 0 };
    int n;
    do
        n = ::poll(&p, 1, timeout_ms);
    while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & events);
}

bool write_text(int fd, std::string_view text)
{
    ssize_t n;
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE could end
    // the program. A partial send counts as failure.
    do
        n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size());
}

// Up to `want` bytes, or less when the peer stops or the time runs out.
std::string read_text(int fd, size_t want, int timeout_ms)
{
    // One deadline spans all the reads, so a peer that sends its bytes one by one does not get a
    // fresh time-out for each.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string got;
    while (got.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !wait_for(fd, POLLIN, static_cast<int>(left)))
            break;
        char buf[64];
        ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - got.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// The running program asked to come to the front; false when it did not answer.
bool ask_to_raise(int dir_fd)
{
    sockaddr_un address;
    if (!socket_address(dir_fd, address))
        return false;
    // The running one may still be starting, before it listens.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Tries about every 50 ms for five seconds, with a new socket each time. Once connected there
    // is no second try: that exchange decides the result.
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0) {
            bool raised = same_user(fd) && write_text(fd, REQUEST) && read_text(fd, ANSWER.size(), 5000) == ANSWER;
            ::close(fd);
            return raised;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(50'000);
    }
}

}

Start claim(fs::path const& data_dir)
{
    Start start;
    // The constructor is private and `claim` is a friend, so std::make_unique could not build
    // this.
    start.owner.reset(new Owner());
    auto& owner = *start.owner;
    owner.m_dir = ::open(data_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (owner.m_dir < 0) {
        base::logf("cannot open {}: {}", data_dir.string(), std::strerror(errno));
        return start;
    }
    // Close-on-exec: a terminal's shell must never hold the lock after we are gone.
    owner.m_lock = ::openat(owner.m_dir, LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (owner.m_lock < 0) {
        base::logf("cannot open {}: {}", (data_dir / LOCK_NAME).string(), std::strerror(errno));
        return start;
    }
    int locked;
    do
        locked = ::flock(owner.m_lock, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        start.raised = ask_to_raise(owner.m_dir);
        // A null owner tells the caller that another process has the directory. Destroying ours
        // here leaves the other's socket file in place, because `m_socket` is still -1 and
        // `stop_listening` then skips the unlink.
        start.owner.reset();
        return start;
    }
    if (locked != 0) {
        base::logf("cannot lock {}: {}", (data_dir / LOCK_NAME).string(), std::strerror(errno));
        return start;
    }
    // Held by us: a socket file there is a crashed run's.
    ::unlinkat(owner.m_dir, SOCKET_NAME, 0);
    sockaddr_un address;
    // Non-blocking, so that accept4 returns at once if a connection vanishes between poll and
    // accept.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || !socket_address(owner.m_dir, address) || ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0
        || ::listen(fd, 8) != 0) {
        base::logf("cannot listen in {}: {}", data_dir.string(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        // The lock stays held, but with `m_socket` at -1 a call to `listen` does nothing.
        return start;
    }
    owner.m_socket = fd;
    (void)::fchmodat(owner.m_dir, SOCKET_NAME, 0600, 0);
    return start;
}

void Owner::listen(std::function<void()> raise)
{
    // A second call while the thread runs returns before pipe2 could overwrite the pipe in use.
    // After `stop_listening` the socket is gone, so this owner cannot listen again.
    if (m_socket < 0 || m_thread.joinable() || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_thread = std::thread([this, raise = std::move(raise)] {
        for (;;) {
            pollfd p[2] = { { m_socket, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The wake pipe is looked at first, so a stop request wins over a connection that is
            // waiting.
            if (p[1].revents)
                return;
            int peer = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            if (same_user(peer) && read_text(peer, REQUEST.size(), 2000) == REQUEST) {
                // Runs before the answer is sent, so the other process hears "raised" only after
                // the callback has returned.
                raise();
                (void)write_text(peer, ANSWER);
            }
            ::close(peer);
        }
    });
}

// Joins the listener, so it must not be called from within the `raise` callback. The descriptors
// are closed after the join because the thread polls them until then. Calling it again is
// harmless: the fields are back at -1.
void Owner::stop_listening()
{
    if (m_thread.joinable()) {
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
    }
    for (int fd : { m_wake[0], m_wake[1] })
        if (fd >= 0)
            ::close(fd);
    m_wake[0] = m_wake[1] = -1;
    if (m_socket >= 0) {
        ::close(m_socket);
        ::unlinkat(m_dir, SOCKET_NAME, 0);
        m_socket = -1;
    }
}

Owner::~Owner()
{
    // The socket file is removed while the lock is still held. The other way round, a new start
    // could take the lock and bind its own socket, only to have it deleted here. `m_dir` goes
    // last, as the unlink works through it.
    stop_listening();
    if (m_lock >= 0)
        ::close(m_lock);
    if (m_dir >= 0)
        ::close(m_dir);
}

}
