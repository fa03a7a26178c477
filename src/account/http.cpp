#include "account/http.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include "base/utf8.h"

namespace account {

namespace {

struct Transfer {
    std::string body;
    bool too_large { false };
    std::atomic<bool> const* cancel { nullptr };
};

// Called by libcurl about once a second even while nothing moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto const& transfer = *static_cast<Transfer*>(user);
    return transfer.cancel && transfer.cancel->load() ? 1 : 0;
}

size_t on_data(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (transfer.body.size() + n > MAX_BODY) {
        transfer.too_large = true;
        return 0; // aborts the transfer
    }
    transfer.body.append(data, n);
    return n;
}

// The first proxy variable that is set and not empty, upper case before lower.
std::string proxy_from_env()
{
    for (char const* name : { "ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy" }) {
        if (char const* value = std::getenv(name); value && *value)
            return value;
    }
    return {};
}

void init_curl()
{
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle with what both clients share: the web's schemes only (also
// after a redirect, since addresses come from remote services), no signals,
// the body collected up to MAX_BODY.
struct Easy {
    CURL* handle { nullptr };
    curl_slist* headers { nullptr };
    Transfer transfer;
    char error[CURL_ERROR_SIZE] = {};

    Easy(std::string const& url, char const* user_agent)
    {
        init_curl();
        handle = curl_easy_init();
        if (!handle)
            return;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_data);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    // Connecting, then the whole request, each within its time.
    void limit_time(Agent const& agent)
    {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(agent.connect_timeout.count()));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(agent.total_timeout.count()));
    }
    ~Easy()
    {
        if (handle)
            curl_easy_cleanup(handle);
        curl_slist_free_all(headers);
    }
    Easy(Easy const&) = delete;
    Easy& operator=(Easy const&) = delete;

    std::uint16_t status() const
    {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return static_cast<std::uint16_t>(status);
    }
    std::string describe(CURLcode code) const { return *error ? error : curl_easy_strerror(code); }
};

Answer transport_failure(std::string name)
{
    Answer answer;
    answer.failure = std::move(name);
    return answer;
}

// The short names of the failure kinds the account agent can meet.
std::string failure_name(CURLcode code)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
        return "Bad URL";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Unknown Scheme";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Dns Failed";
    case CURLE_COULDNT_CONNECT:
        return "Connection Failed";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Too Many Redirects";
    case CURLE_WEIRD_SERVER_REPLY:
        return "Bad Status";
    default:
        return "Network Error";
    }
}

}

base::Result<HttpResponse> get_url(std::string const& url, std::atomic<bool> const* cancel, Agent const& agent)
{
    Easy easy(url, USER_AGENT);
    if (!easy.handle)
        return base::err("cannot start an HTTP request");
    easy.transfer.cancel = cancel;
    easy.limit_time(agent);
    auto proxy = proxy_from_env();
    curl_easy_setopt(easy.handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy.handle, CURLOPT_PROXY, proxy.c_str());

    auto code = curl_easy_perform(easy.handle);
    if (easy.transfer.too_large)
        return base::err("{}: the response is larger than 8 MiB", url);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return base::err("{}: cancelled", url);
    if (code != CURLE_OK)
        return base::err("{}: {}", url, easy.describe(code));
    return HttpResponse { easy.status(), std::move(easy.transfer.body) };
}

Agent const& account_agent()
{
    static Agent const agent = [] {
        init_curl();
        return Agent {};
    }();
    return agent;
}

Answer send(Request const& request) { return send(request, account_agent()); }

Answer send(Request const& request, Agent const& agent)
{
    auto url = request.url;
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (auto const& [key, value] : request.query) {
        url += separator;
        url += form_encode(key) + "=" + form_encode(value);
        separator = '&';
    }
    Easy easy(url, agent.user_agent.c_str());
    if (!easy.handle)
        return transport_failure("Network Error");
    auto* h = easy.handle;
    // An empty proxy turns off the proxy variables libcurl would otherwise read.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    easy.limit_time(agent);
    // libcurl has no per-read time-out: a transfer that moves nothing for the
    // read (or write) time-out fails, which bounds a stalled peer the same way.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(agent.read_timeout, agent.write_timeout).count()));
    for (auto const& [name, value] : request.headers)
        easy.headers = curl_slist_append(easy.headers, (name + ": " + value).c_str());
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    easy.headers = curl_slist_append(easy.headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.body) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        }
    }

    auto code = curl_easy_perform(h);
    Answer answer;
    answer.status = easy.status();
    if (code != CURLE_OK && answer.status == 0)
        return transport_failure(failure_name(code));
    answer.body = std::move(easy.transfer.body);
    if (easy.transfer.too_large)
        answer.body_error = "the answer is larger than 8 MiB";
    else if (code != CURLE_OK)
        answer.body_error = easy.describe(code);
    return answer;
}

std::string form_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string form_decode(std::string_view text)
{
    auto digit = base::hex_digit;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return base::utf8_lossy(out);
}

}
