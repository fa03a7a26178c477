/*
 * Runs blocking HTTP transfers, with a new libcurl easy handle for each call. get_url and send
 * both build an Easy, which sets the common options and collects the body into its Transfer; they
 * add their own options, perform, and then read the libcurl code together with what the callbacks
 * left in Transfer. get_url folds a failed transfer into one error text, while send keeps a
 * request that got no status apart from one whose body broke off. The form functions convert
 * between plain text and its form-encoded shape, and send uses form_encode for its query.
 */
#include "account/http.h"

#include <algorithm>
#include <cstdlib>


#include "account/curl.h"
#include "base/utf8.h"

namespace account {

namespace {

// Shared between one Easy and its callbacks, which receive its address as their user pointer. A
// null `cancel` means the transfer cannot be cancelled; otherwise the flag must outlive the
// transfer.
struct Transfer {
    std::string body;
    bool too_large { false };
    std::atomic<bool> const* cancel { nullptr };
};

// Called by libcurl about once a second even while nothing moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto const& transfer = *static_cast<Transfer*>(user);
    // A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which get_url reports as
    // cancelled.
    return transfer.cancel && transfer.cancel->load() ? 1 : 0;
}

size_t on_data(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    size_t n = size * count;
    // Checked before appending, so the body never grows past MAX_BODY; exactly MAX_BODY bytes
    // still pass. libcurl reports the abort as a plain write error, so too_large is what tells the
    // callers the real cause.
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
        // A variable set to an empty string is passed over: with ALL_PROXY="" and https_proxy set,
        // https_proxy wins.
        if (char const* value = std::getenv(name); value && *value)
            return value;
    }
    return {};
}

// One easy handle with what both clients share: the web's schemes only (also
// after a redirect, since addresses come from remote services), no signals,
// the body collected up to MAX_BODY.
struct Easy {
    // Set only when libcurl could be opened.
    Curl const* api { curl() };
    CURL* handle { nullptr };
    curl_slist* headers { nullptr };
    // The handle holds pointers to this member and to `error`, so an Easy must stay where it was
    // built; that is why copying is deleted.
    Transfer transfer;
    char error[CURL_ERROR_SIZE] = {};

    // Leaves `handle` null when libcurl could not be opened or gave no handle. Callers must test
    // it before limit_time, status or describe, which use it or `api` unchecked.
    Easy(std::string const& url, char const* user_agent)
    {
        if (!api)
            return;
        handle = api->easy_init();
        if (!handle)
            return;
        api->easy_setopt(handle, CURLOPT_URL, url.c_str());
        api->easy_setopt(handle, CURLOPT_USERAGENT, user_agent);
        api->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        api->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        api->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        api->easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
        api->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        api->easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_data);
        api->easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        api->easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        api->easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        api->easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        // The progress callback runs only while NOPROGRESS is off; without this line a raised
        // `cancel` would go unnoticed.
        api->easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    // Connecting, then the whole request, each within its time.
    void limit_time(Agent const& agent)
    {
        // Both limits are whole seconds. To libcurl a zero means its own default for connecting
        // and no limit at all for the whole request.
        api->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(agent.connect_timeout.count()));
        api->easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(agent.total_timeout.count()));
    }
    ~Easy()
    {
        // The handle goes first because it still refers to the header list.
        if (handle)
            api->easy_cleanup(handle);
        if (headers)
            api->slist_free_all(headers);
    }
    Easy(Easy const&) = delete;
    Easy& operator=(Easy const&) = delete;

    std::uint16_t status() const
    {
        // Stays 0 when no response arrived, which send relies on.
        long status = 0;
        api->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return static_cast<std::uint16_t>(status);
    }
    // The error buffer has the more specific text, but libcurl does not fill it for every failure;
    // the generic text for the code stands in then.
    std::string describe(CURLcode code) const { return *error ? error : api->easy_strerror(code); }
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
    if (!easy.api)
        return base::err("cannot make HTTP requests: libcurl.so.4 is missing or incomplete");
    if (!easy.handle)
        return base::err("cannot start an HTTP request");
    easy.transfer.cancel = cancel;
    easy.limit_time(agent);
    auto proxy = proxy_from_env();
    easy.api->easy_setopt(easy.handle, CURLOPT_HTTPGET, 1L);
    // Set even when empty: an empty string keeps libcurl from looking up proxy variables itself,
    // so proxy_from_env alone decides.
    easy.api->easy_setopt(easy.handle, CURLOPT_PROXY, proxy.c_str());

    auto code = easy.api->easy_perform(easy.handle);
    // Tested before the code, since an oversized body also ends in a libcurl error and would
    // otherwise be described as a write failure.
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
    static Agent const agent;
    return agent;
}

Answer send(Request const& request) { return send(request, account_agent()); }

Answer send(Request const& request, Agent const& agent)
{
    auto url = request.url;
    // The first pair is joined with "?" unless the address already has a query. "/day?x=1" with
    // the pair q, "a b" becomes "/day?x=1&q=a+b".
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (auto const& [key, value] : request.query) {
        url += separator;
        url += form_encode(key) + "=" + form_encode(value);
        separator = '&';
    }
    Easy easy(url, agent.user_agent.c_str());
    // Covers both a library that could not be opened and a handle that could not be made.
    if (!easy.handle)
        return transport_failure("Network Error");
    auto* h = easy.handle;
    auto const& api = *easy.api;
    // An empty proxy turns off the proxy variables libcurl would otherwise read.
    api.easy_setopt(h, CURLOPT_PROXY, "");
    easy.limit_time(agent);
    // libcurl has no per-read time-out: a transfer that moves nothing for the
    // read (or write) time-out fails, which bounds a stalled peer the same way.
    api.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The larger of the two time-outs counts, since libcurl has one stall limit for both
    // directions; with 30 and 60 seconds a stall may last 60.
    api.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(agent.read_timeout, agent.write_timeout).count()));
    for (auto const& [name, value] : request.headers)
        easy.headers = api.slist_append(easy.headers, (name + ": " + value).c_str());
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    easy.headers = api.slist_append(easy.headers, "Expect:");
    // libcurl keeps the pointer and does not copy the list, so Easy frees it only after the
    // handle.
    api.easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    if (request.method == "GET") {
        api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // Replaces the method word only; setting a body below is what makes libcurl send one.
        api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.body) {
            // The explicit size lets a body contain zero bytes. libcurl does not copy the data, so
            // request.body must stay unchanged until easy_perform returns.
            api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            api.easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        }
    }

    auto code = api.easy_perform(h);
    Answer answer;
    answer.status = easy.status();
    // Status 0 means the failure came before any response, so only `failure` is set. With a
    // status, say 200 and then a time-out in mid-body, the answer keeps the status and the bytes
    // received, and body_error tells why they are incomplete.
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
    // unsigned char keeps bytes from 0x80 up positive, so `c >> 4` is a valid index into `hex`.
    // The byte 0xC3 gives digits 12 and 3, hence "%C3".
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
            // Only a raw "+" is a space; an escaped "%2B" takes the next branch and stays a plus
            // sign.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it, as
            // in "5%" or "%zz", is kept as it stands.
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Done once at the end, because one character may be spread over several escapes, as in
    // "%C3%A9".
    return base::utf8_lossy(out);
}

}
