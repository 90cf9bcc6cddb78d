/*
 * Opens libcurl at run time and fills a table of function pointers from its exported names, which
 * the HTTP client calls in place of linked functions. A load finds the file name, opens the
 * library, binds the slots into a local table, runs the global set-up and only then copies the
 * table into the static one. A single mutex covers these steps, so threads that arrive during the
 * first load wait and then share its result.
 */
#include "platform/net/CurlLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace platform::net {

namespace {

template <typename Function>
bool bind(void *library, const char *name, Function &slot, std::string &missing)
{
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    // Only the first absent name is kept: the later binds still run, but the error names one
    // function.
    if (!slot && missing.empty())
        missing = name;
    return slot != nullptr;
}

} // namespace

std::string curlLibraryName()
{
    const char *name = std::getenv("TUNEMILL_NETLIB");
    return name && *name ? std::string(name) : std::string("libcurl.so.4");
}

const CurlApi *loadCurl(std::string &error)
{
    static std::mutex lock;
    static CurlApi api;
    static bool loaded = false;
    // Held through the whole load, so two threads cannot both run curl_global_init.
    std::lock_guard<std::mutex> guard(lock);
    if (loaded)
        return &api;

    const std::string name = curlLibraryName();
    void *library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Reading dlerror clears it, so the one result serves both the null test and the text.
        const char *why = ::dlerror();
        error = "Cannot load the network library " + name + ": " + (why ? why : "not found");
        return nullptr;
    }
    // Bound into a local table, so a failed attempt leaves the static one untouched for the next
    // call.
    CurlApi bound{};
    std::string missing;
    bind(library, "curl_global_init", bound.global_init, missing);
    bind(library, "curl_easy_init", bound.easy_init, missing);
    bind(library, "curl_easy_cleanup", bound.easy_cleanup, missing);
    bind(library, "curl_easy_setopt", bound.easy_setopt, missing);
    bind(library, "curl_easy_getinfo", bound.easy_getinfo, missing);
    bind(library, "curl_easy_perform", bound.easy_perform, missing);
    bind(library, "curl_easy_strerror", bound.easy_strerror, missing);
    bind(library, "curl_multi_init", bound.multi_init, missing);
    bind(library, "curl_multi_cleanup", bound.multi_cleanup, missing);
    bind(library, "curl_multi_add_handle", bound.multi_add_handle, missing);
    bind(library, "curl_multi_remove_handle", bound.multi_remove_handle, missing);
    bind(library, "curl_multi_perform", bound.multi_perform, missing);
    bind(library, "curl_multi_poll", bound.multi_poll, missing);
    bind(library, "curl_multi_info_read", bound.multi_info_read, missing);
    bind(library, "curl_multi_wakeup", bound.multi_wakeup, missing);
    bind(library, "curl_slist_append", bound.slist_append, missing);
    bind(library, "curl_slist_free_all", bound.slist_free_all, missing);
    if (!missing.empty()) {
        ::dlclose(library);
        error = "Cannot load the network library " + name + ": it lacks " + missing;
        return nullptr;
    }
    if (bound.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        // The library stays loaded: its set-up may have started threads.
        error = "Cannot load the network library " + name + ": its set-up failed";
        return nullptr;
    }
    // Never unloaded: its set-up holds state for the rest of the process.
    api = bound;
    loaded = true;
    return &api;
}

} // namespace platform::net
