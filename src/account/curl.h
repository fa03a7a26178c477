#pragma once
// libcurl, opened the first time a request or an address to parse needs it: linked, it would
// be loaded and relocated with its TLS, Kerberos and LDAP libraries at every start, before
// the first frame.

#include <curl/curl.h>

namespace account {

struct Curl {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_free) free;
};

// libcurl once opened and set up (curl_global_init); nothing when libcurl.so.4 is missing or
// lacks one of the functions.
Curl const* curl();

}
