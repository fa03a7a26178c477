/*
 * Carries out the browser sign-in from random bytes to an installed grant. sign_in makes a
 * verifier and a state, listens on the loopback port, opens the authorize page and polls for
 * connections; read_callback filters them until one carries the right state, and exchange_grant
 * then trades its code and the verifier for a grant. The listener has to be up before the browser
 * starts, or a quick redirect would find no one there. The verifier stays in this process until
 * the exchange, while the browser is given just its challenge.
 */
#include "account/auth.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <sodium.h>

#include "account/curl.h"
#include "account/http.h"
#include "account/session.h"
#include "base/sha256.h"
#include "base/spawn.h"
#include "base/utf8.h"

namespace account {

namespace {

// How long the accept loop sleeps between looks at cancel and the deadline when no connection
// waits.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(150);
// Bounds one recv, so a client that connects and stays silent holds up the accept loop for about 5
// seconds.
constexpr int READ_TIMEOUT_SECONDS = 5;
constexpr size_t REQUEST_BYTES = 4096;
constexpr std::string_view CALLBACK_PATH = "/auth/callback";

std::string base64url(std::uint8_t const* bytes, size_t size)
{
    // The macro's length counts the closing NUL: 32 bytes need 44 characters here, and the resize
    // below leaves 43.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string errno_text(int e) { return std::strerror(e); }

// Owns one descriptor and closes it on scope exit, which covers the many early returns of sign_in.
// Copying is deleted because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd() { close(); }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close, such as the destructor's after an explicit one, do nothing.
        m_fd = -1;
    }

private:
    int m_fd { -1 };
};

// Loops because send may take only part of the bytes. An error ends it quietly; the sign-in does
// not depend on the page reaching the browser.
void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a browser that has hung up into an error return instead of a SIGPIPE,
        // which by default ends the process.
        auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string answer_page(std::string_view title, std::string_view text)
{
    // Doubled braces are literal ones for fmt, and the title is used twice, for the tab and the
    // heading. The arguments go in as HTML without escaping, so callers pass fixed text.
    auto page = fmt::format(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>{0}</title><style>"
        ":root{{color-scheme:light dark}}body{{margin:0;height:100vh;display:grid;place-items:center;background:Canvas;color:CanvasText;"
        "font:15px/1.5 -apple-system,BlinkMacSystemFont,system-ui,sans-serif}}main{{text-align:center;max-width:24rem;padding:2rem}}"
        "h1{{font-size:20px;font-weight:600;margin:0 0 .5rem}}p{{margin:0;opacity:.65}}"
        "</style></head><body><main><h1>{0}</h1><p>{1}</p></main></body></html>",
        title, text);
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", page.size(), page);
}

constexpr std::string_view NOT_FOUND = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The path and query of a request target, parsed as an address on the
// loopback host; nothing when it does not parse.
std::optional<std::pair<std::string, std::string>> parse_target(std::string const& target)
{
    auto const* api = curl();
    CURLU* url = api ? api->url() : nullptr;
    if (!url)
        return std::nullopt;
    std::optional<std::pair<std::string, std::string>> out;
    // A request target such as "/auth/callback?code=a" has no scheme or host, which the parser
    // needs.
    auto full = "http://127.0.0.1" + target;
    if (api->url_set(url, CURLUPART_URL, full.c_str(), 0) == CURLUE_OK) {
        char* path = nullptr;
        char* query = nullptr;
        if (api->url_get(url, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
            std::string q;
            if (api->url_get(url, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query)
                q = query;
            out = std::pair { std::string(path), std::move(q) };
        }
        // Both strings were allocated by libcurl and need its own free; one that was not fetched
        // is still null, which free ignores.
        api->free(path);
        api->free(query);
    }
    api->url_cleanup(url);
    return out;
}

struct Callback {
    std::optional<std::string> code;
    std::optional<std::string> failure;
};

// Reads one browser request. Nothing when the connection is to be dropped
// or answered 404 and the wait goes on: a callback without this sign-in's
// state was not sent by our browser and must not end the sign-in.
std::optional<Callback> read_callback(int client, std::string_view state)
{
    // recv must block for the timeout set below to count; on a non-blocking socket it would return
    // at once with EAGAIN.
    int flags = ::fcntl(client, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv { READ_TIMEOUT_SECONDS, 0 };
    (void)::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<char> buffer(REQUEST_BYTES, '\0');
    ssize_t n;
    do
        n = ::recv(client, buffer.data(), buffer.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return std::nullopt;
    // A client that closes without sending gives an n of 0, an empty line and too few words, so it
    // is dropped further down.
    auto text = base::utf8_lossy(std::string_view(buffer.data(), static_cast<size_t>(n)));
    auto line = std::string_view(text).substr(0, text.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < line.size()) {
        auto start = line.find_first_not_of(" \t\v\f", pos);
        if (start == std::string_view::npos)
            break;
        auto end = line.find_first_of(" \t\v\f", start);
        if (end == std::string_view::npos)
            end = line.size();
        words.push_back(line.substr(start, end - start));
        pos = end;
    }
    // The request line reads method, target, version; the second word is the one needed here.
    if (words.size() < 2)
        return std::nullopt;
    auto target = parse_target(std::string(words[1]));
    if (!target)
        return std::nullopt;
    // A missing state is turned away as well, because an empty optional never equals a value.
    if (target->first != CALLBACK_PATH || query_param(target->second, "state") != state) {
        write_all(client, NOT_FOUND);
        return std::nullopt;
    }
    Callback callback;
    callback.code = query_param(target->second, "code");
    callback.failure = query_param(target->second, "error_description");
    // The description is preferred as the fuller text; the bare error stands in when there is
    // none.
    if (!callback.failure)
        callback.failure = query_param(target->second, "error");
    return callback;
}

}

Outcome<Grant> exchange_grant(Config const& config, std::string_view grant_type, Value body)
{
    Request request;
    request.method = "POST";
    request.url = config.auth_service_base + "/auth/v1/token?grant_type=" + std::string(grant_type);
    request.headers = { { "apikey", config.publishable_key }, { "Content-Type", "application/json" } };
    request.body = base::json::compact(body);
    auto answer = send(request);
    if (answer.failure)
        return AccountError::network(*answer.failure);
    // Has to precede the general check below, which would turn a refused code or token into a
    // Network error.
    if (answer.status == 400 || answer.status == 401)
        return AccountError::signed_out();
    if (answer.status >= 400)
        return AccountError::network(fmt::format("HTTP {}", answer.status));
    if (answer.body_error)
        return AccountError::network("bad token response");
    auto grant = read_grant(answer.body);
    if (grant.is_error())
        return AccountError::network("bad token response");
    return std::move(grant).value();
}

std::string code_verifier(std::array<std::uint8_t, 32> const& random) { return base64url(random.data(), random.size()); }

std::string code_challenge(std::string_view verifier)
{
    auto digest = base::sha256(verifier);
    return base64url(digest.data(), digest.size());
}

std::string callback_url(Config const& config, std::string_view state)
{
    return fmt::format("http://127.0.0.1:{}{}?state={}", config.callback_port, CALLBACK_PATH, form_encode(state));
}

std::string authorize_url(Config const& config, bool x, std::string_view challenge, std::string_view state)
{
    // The callback address has a query of its own, so it is encoded as a whole to stay one
    // redirect_to value.
    auto redirect = callback_url(config, state);
    return fmt::format("{}/auth/v1/authorize?provider={}&redirect_to={}&code_challenge={}&code_challenge_method={}",
        config.auth_service_base, x ? "x" : "google", form_encode(redirect), form_encode(challenge), "s256");
}

std::optional<std::string> query_param(std::string_view query, std::string_view key)
{
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        auto eq = pair.find('=');
        auto name = pair.substr(0, eq);
        // A key without "=" counts as present with an empty value: in "code&state=a", "code" gives
        // an empty string and not nothing.
        auto value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (form_decode(name) == key)
            return form_decode(value);
    }
    return std::nullopt;
}

Outcome<Profile> sign_in(Session& session, bool x, std::atomic<bool> const& cancel)
{
    auto const& config = session.config();
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0)
        return AccountError::sign_in("no randomness: the random source cannot be opened");
    std::array<std::uint8_t, 32> random;
    randombytes_buf(random.data(), random.size());
    auto verifier = code_verifier(random);
    auto challenge = code_challenge(verifier);
    std::array<std::uint8_t, 16> state_bytes;
    randombytes_buf(state_bytes.data(), state_bytes.size());
    auto state = base64url(state_bytes.data(), state_bytes.size());

    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        return AccountError::sign_in(fmt::format("port {} is busy: {}", config.callback_port, errno_text(errno)));
    // Lets a new sign-in bind the port while connections of an earlier one are still in TIME_WAIT.
    int one = 1;
    (void)::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(config.callback_port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener.get(), 8) != 0)
        return AccountError::sign_in(fmt::format("port {} is busy: {}", config.callback_port, errno_text(errno)));
    // accept4 must not block, or cancel and the deadline would go unnoticed until a browser
    // connects.
    int flags = ::fcntl(listener.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return AccountError::sign_in(errno_text(errno));

    base::SpawnOptions browser;
    browser.argv = config.browser_command;
    browser.argv.push_back(authorize_url(config, x, challenge, state));
    browser.capture_stdout = false;
    browser.capture_stderr = false;
    auto child = base::spawn(browser);
    if (child.is_error())
        return AccountError::sign_in(fmt::format("cannot open the browser: {}", child.error()));
    // Not watched, only reaped so that it leaves no zombie.
    std::thread([c = std::move(child).value()]() mutable { c.wait(); }).detach();

    auto deadline = std::chrono::steady_clock::now() + config.sign_in_wait;
    Callback callback;
    for (;;) {
        if (cancel.load())
            return AccountError::sign_in("cancelled");
        if (std::chrono::steady_clock::now() >= deadline)
            return AccountError::sign_in("timed out waiting for the browser");
        int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // No connection yet, an interrupted call and a client that gave up early are passing
            // conditions; other errors end the sign-in.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
                std::this_thread::sleep_for(POLL_INTERVAL);
                continue;
            }
            return AccountError::sign_in(errno_text(errno));
        }
        // Closes the client at the end of each round, also when the request was not ours and the
        // loop goes on.
        Fd connection(client);
        auto arrived = read_callback(client, state);
        if (!arrived)
            continue;
        callback = std::move(*arrived);
        if (callback.code)
            write_all(client, answer_page("Signed in", "You are signed in to TarvelCode. You can close this tab."));
        else
            write_all(client, answer_page("Sign-in failed", "TarvelCode could not sign you in. Close this tab and try again from the app."));
        break;
    }
    // Frees the port before the token exchange, which may take a while.
    listener.close();
    if (!callback.code)
        return AccountError::sign_in(callback.failure.value_or("the callback carried no code"));

    Value body = Value::object();
    body["auth_code"] = *callback.code;
    body["code_verifier"] = verifier;
    auto grant = exchange_grant(config, "pkce", std::move(body));
    if (grant.is_error()) {
        // exchange_grant reports a refused code as SignedOut, which would mislead a user who is
        // only just signing in.
        if (grant.error().kind == AccountError::Kind::SignedOut)
            return AccountError::sign_in("the sign-in code was rejected");
        return grant.error();
    }
    return install_grant(session, std::move(grant).value());
}

}
