/*
 * Replaces three file system calls for the whole process and lets a test choose which of them
 * fail. Each call loads its own error on entry: non-zero goes to errno with a result of -1, zero
 * hands the arguments to the next definition. RefusedCalls fills that shared state, and its
 * destructor zeroes it instead of restoring earlier errors, so two objects must not overlap.
 */
#include "tests/support/RefusedCalls.h"

#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

namespace {

std::atomic<int> g_renameat2Error{0}, g_linkError{0}, g_renameError{0};
std::string g_renameSourceEnding;

bool endsWith(const char *text, const std::string &ending)
{
    const std::string_view view = text ? text : "";
    return view.size() >= ending.size() && view.substr(view.size() - ending.size()) == ending;
}

template <class Fn>
Fn next(const char *name)
{
    // RTLD_NEXT searches only the libraries after this one; calling the function by its name here
    // would come straight back and recurse.
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags) noexcept
{
    if (const int error = g_renameat2Error.load()) {
        errno = error;
        return -1;
    }
    using Fn = int (*)(int, const char *, int, const char *, unsigned);
    return next<Fn>("renameat2")(fromFolder, from, toFolder, to, flags);
}

extern "C" int link(const char *from, const char *to) noexcept
{
    if (const int error = g_linkError.load()) {
        errno = error;
        return -1;
    }
    using Fn = int (*)(const char *, const char *);
    return next<Fn>("link")(from, to);
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (const int error = g_renameError.load(); error != 0 && endsWith(from, g_renameSourceEnding)) {
        errno = error;
        return -1;
    }
    using Fn = int (*)(const char *, const char *);
    return next<Fn>("rename")(from, to);
}

namespace testsupport {

RefusedCalls::RefusedCalls(int renameat2Error, int linkError, int renameError, const char *renameSourceEnding)
{
    // Stored before g_renameError, so a rename that sees the error also sees the ending it goes
    // with.
    g_renameSourceEnding = renameSourceEnding;
    g_renameat2Error = renameat2Error;
    g_linkError = linkError;
    g_renameError = renameError;
}

RefusedCalls::~RefusedCalls()
{
    g_renameat2Error = g_linkError = g_renameError = 0;
}

} // namespace testsupport
