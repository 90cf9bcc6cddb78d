#pragma once

// libcurl, loaded when the CDDB lookup or the mail first needs it rather
// than at program start: linking it pulls in some thirty libraries that
// every start would pay for. The program is built against libcurl's
// headers for its types and constants only; the functions come from the
// table below.

#include <curl/curl.h>

#include <string>

namespace platform::net {

// The libcurl functions the clients call, bound by their exported names.
struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL *(*easy_init)();
    void (*easy_cleanup)(CURL *curl);
    CURLcode (*easy_setopt)(CURL *curl, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL *curl, CURLINFO info, ...);
    CURLcode (*easy_perform)(CURL *curl);
    const char *(*easy_strerror)(CURLcode code);
    CURLM *(*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM *multi);
    CURLMcode (*multi_add_handle)(CURLM *multi, CURL *curl);
    CURLMcode (*multi_remove_handle)(CURLM *multi, CURL *curl);
    CURLMcode (*multi_perform)(CURLM *multi, int *running);
    CURLMcode (*multi_poll)(CURLM *multi, curl_waitfd extra[], unsigned extraCount, int timeoutMs, int *numfds);
    CURLMsg *(*multi_info_read)(CURLM *multi, int *left);
    CURLMcode (*multi_wakeup)(CURLM *multi);
    curl_slist *(*slist_append)(curl_slist *list, const char *text);
    void (*slist_free_all)(curl_slist *list);
};

// The library's file name: TUNEMILL_NETLIB when set and not empty, else
// "libcurl.so.4". Any thread.
std::string curlLibraryName();

// Loads the library and binds its functions on the first call, and runs
// its global set-up once; later calls return the same table. Returns null
// when the library cannot be loaded or lacks a function, with `error` then
// saying so in a sentence for the user ("Cannot load the network library
// libcurl.so.4: ..."); a failed load is tried again on the next call. Any
// thread.
const CurlApi *loadCurl(std::string &error);

} // namespace platform::net
