#include "account/http.h"

#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

namespace account {

namespace {

struct Transfer {
    std::string body;
    bool too_large { false };
};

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

struct Easy {
    CURL* handle { curl_easy_init() };
    ~Easy()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
};

}

base::Result<HttpResponse> get_url(std::string const& url)
{
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    Easy easy;
    if (!easy.handle)
        return base::err("cannot start an HTTP request");
    Transfer transfer;
    char error[CURL_ERROR_SIZE] = {};
    auto proxy = proxy_from_env();
    auto* h = easy.handle;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, USER_AGENT);
    // Addresses come from remote services: only the web's own schemes, also after a redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

    auto code = curl_easy_perform(h);
    if (transfer.too_large)
        return base::err("{}: the response is larger than 8 MiB", url);
    if (code != CURLE_OK)
        return base::err("{}: {}", url, *error ? error : curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse { static_cast<std::uint16_t>(status), std::move(transfer.body) };
}

}
