/*
 * Fills a table of libcurl functions from the shared library at run time and sets the library up;
 * callers reach libcurl through this table.
 */
#include "account/curl.h"

#include "base/library.h"

namespace account {

Curl const* curl()
{
    return base::open_library<Curl>("libcurl.so.4", [](void* lib, Curl& f) {
        decltype(&curl_global_init) global_init = nullptr;
        // The chain stops at the first symbol that cannot be bound, leaving ok false and the later
        // ones untouched.
        bool ok = base::bind_symbol(lib, "curl_global_init", global_init) && base::bind_symbol(lib, "curl_easy_init", f.easy_init)
            && base::bind_symbol(lib, "curl_easy_setopt", f.easy_setopt) && base::bind_symbol(lib, "curl_easy_perform", f.easy_perform)
            && base::bind_symbol(lib, "curl_easy_getinfo", f.easy_getinfo) && base::bind_symbol(lib, "curl_easy_cleanup", f.easy_cleanup)
            && base::bind_symbol(lib, "curl_easy_strerror", f.easy_strerror) && base::bind_symbol(lib, "curl_slist_append", f.slist_append)
            && base::bind_symbol(lib, "curl_slist_free_all", f.slist_free_all) && base::bind_symbol(lib, "curl_url", f.url)
            && base::bind_symbol(lib, "curl_url_set", f.url_set) && base::bind_symbol(lib, "curl_url_get", f.url_get)
            && base::bind_symbol(lib, "curl_url_cleanup", f.url_cleanup) && base::bind_symbol(lib, "curl_free", f.free);
        // ok is tested first, because global_init may still be null when binding failed.
        return ok && global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
}

}
