#include "update/fetch.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "base/spawn.h"
#include "base/utf8.h"

namespace update {

namespace {

constexpr std::string_view MARKER = "quorbs-effective-url:";

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void read_all(int fd, std::string& into)
{
    char buf[4096];
    while (true) {
        auto n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

}

base::Status check_download_url(std::string_view url, std::string_view allowed_host)
{
    constexpr std::string_view SCHEME = "https://";
    if (url.size() <= 7 || !url.starts_with(SCHEME))
        return base::err("not an https URL");
    auto rest = url.substr(SCHEME.size());
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    auto host = lower_ascii(authority.substr(0, authority.find(':')));
    if (authority.find('@') != std::string_view::npos || host != lower_ascii(allowed_host))
        return base::err("host {} is not allowed", host);
    return {};
}

base::Status fetch_with_curl(std::string const& url, std::uint64_t limit, Sink const& sink, std::string_view allowed_host, std::string const& curl)
{
    if (auto s = check_download_url(url, allowed_host); s.is_error())
        return s;
    auto program = base::find_program(curl);
    if (!program)
        return base::err("curl: {}", std::strerror(ENOENT));

    base::SpawnOptions options;
    options.argv = { program->string(), "--fail", "--silent", "--show-error", "--location", "--max-redirs", "3", "--proto", "=https",
        "--proto-redir", "=https", "--connect-timeout", "20", "--max-time", "1800", "--max-filesize", std::to_string(limit),
        "--write-out", "%{stderr}\nquorbs-effective-url:%{url_effective}\n", "--output", "-", url };
    auto child = base::spawn(options);
    if (child.is_error())
        return base::err("curl: {}", child.error());
    if (child->stdout_fd() < 0)
        return base::err("curl stdout");

    base::Status failure;
    std::string chunk(65536, '\0');
    std::uint64_t total = 0;
    while (true) {
        auto n = ::read(child->stdout_fd(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = base::err("{}", std::strerror(errno));
            break;
        }
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        if (total > limit) {
            failure = base::err("download exceeds {} bytes", limit);
            break;
        }
        if (auto s = sink(std::string_view(chunk.data(), static_cast<size_t>(n))); s.is_error()) {
            failure = s;
            break;
        }
    }
    // A failed transfer never leaves curl behind.
    if (failure.is_error() && !child->try_wait())
        child->kill(SIGKILL);
    std::string err_text;
    read_all(child->stderr_fd(), err_text);
    int code = child->wait();
    if (failure.is_error())
        return failure;

    auto text = base::utf8_lossy(err_text);
    std::string message, effective;
    if (auto at = text.rfind(MARKER); at != std::string::npos) {
        message = std::string(base::trim(std::string_view(text).substr(0, at)));
        effective = std::string(base::trim(std::string_view(text).substr(at + MARKER.size())));
    } else {
        message = std::string(base::trim(text));
    }
    if (code != 0)
        return base::err("curl {}: {}", url, message);
    if (auto s = check_download_url(effective, allowed_host); s.is_error())
        return base::err("redirect target: {}", s.error());
    return {};
}

}
