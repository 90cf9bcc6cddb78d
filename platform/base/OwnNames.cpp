/*
 * One form of file name is written by makeOwnName and read back by ownNameOwner, so a change to
 * either must be matched in the other. The process id in the name is what lets removeOwnLeftover
 * tell a live run's file from an abandoned one. It goes from the name to the process, then to the
 * opened file, and any doubt on the way leaves the file in place.
 */
#include "platform/base/OwnNames.h"

#include "platform/base/SameFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string randomHex()
{
    unsigned char bytes[kOwnNameRandomDigits / 2] = {};
    size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from what
    // it has.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    std::string out;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

// Whether the file's last change lies kLeftoverQuietTime or more back.
bool quietLongEnough(const struct stat &st)
{
    struct timespec now {};
    // Without a clock the age is unknown, and the file counts as recently changed.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const auto age = std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec);
    return age >= kLeftoverQuietTime;
}

} // namespace

std::string makeOwnName(std::string_view stem, std::string_view ending)
{
    const std::string tag = std::string(kOwnNameMark) + std::to_string(::getpid()) + "-" + randomHex();
    // For process 1234 and ".wav" the tag takes 26 bytes and the ending 4, leaving 225 for the
    // stem. The min keeps the unsigned subtraction from wrapping when the ending is too long.
    const size_t room = kMaxFileNameBytes - std::min(kMaxFileNameBytes, tag.size() + ending.size());
    if (stem.size() > room) {
        // stem[cut] is the first byte dropped. If it continues a character (bits 10xxxxxx), that
        // character straddles the cut and goes as a whole: one at bytes 224 and 225 moves the cut
        // from 225 to 224.
        size_t cut = room;
        // Back to the first byte of a character.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem = stem.substr(0, cut);
    }
    std::string name;
    name.reserve(stem.size() + tag.size() + ending.size());
    name.append(stem).append(tag).append(ending);
    return name;
}

std::optional<pid_t> ownNameOwner(std::string_view name, std::string_view ending)
{
    if (name.size() < ending.size() || name.substr(name.size() - ending.size()) != ending)
        return std::nullopt;
    std::string_view rest = name.substr(0, name.size() - ending.size());
    // Backwards: the random part, "-", the process id, the mark, a stem.
    if (rest.size() < kOwnNameRandomDigits + 1)
        return std::nullopt;
    const std::string_view random = rest.substr(rest.size() - kOwnNameRandomDigits);
    for (char c : random)
        if (!isHexDigit(c))
            return std::nullopt;
    rest.remove_suffix(kOwnNameRandomDigits);
    // The size test above left at least one character here, so back() is valid.
    if (rest.back() != '-')
        return std::nullopt;
    rest.remove_suffix(1);
    size_t digits = 0;
    while (digits < rest.size() && rest[rest.size() - 1 - digits] >= '0' && rest[rest.size() - 1 - digits] <= '9')
        ++digits;
    // At most ten digits also keeps the sum below within long long.
    if (digits == 0 || digits > kOwnNamePidDigits)
        return std::nullopt;
    const std::string_view pid = rest.substr(rest.size() - digits);
    if (pid.front() == '0')
        return std::nullopt;
    long long value = 0;
    for (char c : pid)
        value = value * 10 + (c - '0');
    // Ten digits reach 9999999999, well beyond the largest pid_t.
    if (value > INT_MAX)
        return std::nullopt;
    rest.remove_suffix(digits);
    // With <= a name that is nothing but the mark before the id is refused, as its stem is empty.
    if (rest.size() <= kOwnNameMark.size() || rest.substr(rest.size() - kOwnNameMark.size()) != kOwnNameMark)
        return std::nullopt;
    return pid_t(value);
}

bool isOwnName(const std::filesystem::path &path, std::string_view ending)
{
    return ownNameOwner(path.filename().string(), ending).has_value();
}

bool processExists(pid_t pid)
{
    // Signal 0 delivers nothing and only checks the target; EPERM means the process exists but is
    // another user's. Zero and negative ids would address process groups, hence the first test.
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

bool removeOwnLeftover(const std::filesystem::path &folder, std::string_view name, std::string_view ending)
{
    const std::optional<pid_t> owner = ownNameOwner(name, ending);
    // An id since reused by another process keeps the file for now.
    if (!owner || processExists(*owner))
        return false;
    const std::filesystem::path path = folder / std::string(name);
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO from blocking the open
    // before fstat can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    bool removed = false;
    // The name is compared last, with the lock held, so a file put in its place since the open is
    // noticed. The unlink comes before the close, which gives up the lock.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && quietLongEnough(opened)
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && nameGivesFile(path, opened))
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

} // namespace platform
