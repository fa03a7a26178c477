#pragma once
// A loopback HTTP server for tests: answers every request with what `answer`
// returns for the request text, and remembers the requests it saw.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_http {

// A listening socket on a free loopback port and the thread that serves it.
// A subclass starts the thread in its constructor and calls stop() first in
// its destructor, before the members its serving thread reads are gone.
class LoopbackListener {
public:
    LoopbackListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_socket, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    LoopbackListener(LoopbackListener const&) = delete;
    LoopbackListener& operator=(LoopbackListener const&) = delete;
    ~LoopbackListener() { stop(); }
    std::string url(std::string const& path = "/") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

protected:
    void stop()
    {
        if (m_stop.exchange(true))
            return;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        // A client that connected and says nothing must not hold the serving thread.
        {
            std::lock_guard lock(m_client_mutex);
            if (m_client >= 0)
                ::shutdown(m_client, SHUT_RDWR);
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    // The connection being served, shut down by stop().
    void serving(int client)
    {
        std::lock_guard lock(m_client_mutex);
        m_client = client;
    }

    int m_socket { -1 };
    int m_port { 0 };
    std::mutex m_client_mutex;
    int m_client { -1 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

class LoopbackServer : public LoopbackListener {
public:
    explicit LoopbackServer(std::function<std::string(std::string const&)> answer)
        : m_answer(std::move(answer))
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() { stop(); }
    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    static size_t content_length(std::string const& headers)
    {
        std::string lower;
        for (char c : headers)
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        auto at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos)
            return 0;
        return static_cast<size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
    }

    void serve()
    {
        while (!m_stop) {
            int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            serving(client);
            if (m_stop) {
                serving(-1);
                ::close(client);
                return;
            }
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto n = ::read(client, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            // The body, when the headers announce one.
            if (auto end = request.find("\r\n\r\n"); end != std::string::npos) {
                auto length = content_length(request.substr(0, end));
                while (request.size() < end + 4 + length) {
                    auto n = ::read(client, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    request.append(buf, static_cast<size_t>(n));
                }
            }
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            auto response = m_answer(request);
            size_t done = 0;
            while (done < response.size()) {
                auto n = ::send(client, response.data() + done, response.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            serving(-1);
            ::close(client);
        }
    }

    std::function<std::string(std::string const&)> m_answer;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// The body of a request text, after the blank line.
inline std::string request_body(std::string const& request)
{
    auto end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// The request line's target ("/path?query").
inline std::string request_target(std::string const& request)
{
    auto space = request.find(' ');
    auto second = request.find(' ', space + 1);
    return request.substr(space + 1, second - space - 1);
}

// The value of a header, or empty when absent (names compared exactly).
inline std::string request_header(std::string const& request, std::string const& name)
{
    auto at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    auto start = at + 4 + name.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

inline std::string response(int status, std::string const& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The same with the JSON content type the service's answers carry.
inline std::string json_response(int status, std::string const& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// A port nothing listens on now.
inline std::uint16_t free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Plays the browser: sends `request` to the loopback listener once it is up
// and gives back everything the listener answered.
inline std::string browse(std::uint16_t port, std::string const& request, int attempts = 200)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            continue;
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            answer.append(buf, static_cast<size_t>(n));
        ::close(fd);
        return answer;
    }
    return "no listener";
}

// A browser command for a sign-in: it comes straight back to the loopback
// callback on `port` with the state it was sent and the code "C1".
inline std::vector<std::string> returning_browser(std::uint16_t port)
{
    return { "/bin/bash", "-c",
        "state=$(printf %s \"$1\" | sed 's/.*state%3D\\([A-Za-z0-9_-]*\\).*/\\1/'); exec 3<>/dev/tcp/127.0.0.1/$0;"
        " printf 'GET /auth/callback?state=%s&code=C1 HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n' \"$state\" >&3; cat <&3 >/dev/null",
        std::to_string(port) };
}

}
