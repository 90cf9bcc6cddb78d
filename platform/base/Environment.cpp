/*
 * Each setting is fetched through one helper that tells an unset variable from an empty one, and
 * each function then decides what empty means: no value, a default, or a value of its own. Text
 * that does not parse yields nullopt rather than an error, so callers cannot tell it from an unset
 * variable. Nothing is kept between calls, so they may come in any order.
 */
#include "platform/base/Environment.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace platform::env {

namespace {

std::optional<std::string> value(const char *name)
{
    const char *text = std::getenv(name);
    if (!text)
        return std::nullopt;
    // Copied at once, as getenv's pointer leads into the environment, which a later change may
    // overwrite.
    return std::string(text);
}

} // namespace

std::optional<std::vector<std::string>> tempRoots()
{
    const std::optional<std::string> list = value("TUNEMILL_TEMPROOTS");
    if (!list)
        return std::nullopt;
    std::vector<std::string> roots;
    size_t from = 0;
    // "a::b" gives "a" at 0, an empty part at 2 that is dropped, and "b" at 3; from then becomes
    // 5, past the size of 4, and the loop ends.
    while (from <= list->size()) {
        size_t at = list->find(':', from);
        if (at == std::string::npos)
            at = list->size();
        if (at > from)
            roots.push_back(list->substr(from, at - from));
        from = at + 1;
    }
    return roots;
}

std::optional<int> aspiTimeoutMs()
{
    const std::optional<std::string> text = value("TUNEMILL_ASPI_TIMEOUT_MS");
    if (!text || text->empty())
        return std::nullopt;
    // "250ms" gives 250; text without leading digits gives 0, which the next test refuses.
    const int ms = std::atoi(text->c_str());
    if (ms <= 0)
        return std::nullopt;
    return ms;
}

bool virtualAudio()
{
    const std::optional<std::string> text = value("TUNEMILL_AUDIO");
    // rfind from position 0 can match only at the start, so it is a prefix test. "virtual:abc"
    // still picks the virtual card, though virtualAudioClock finds no factor in it.
    return text && (*text == "virtual" || text->rfind("virtual:", 0) == 0);
}

std::optional<double> virtualAudioClock()
{
    const std::optional<std::string> text = value("TUNEMILL_AUDIO");
    if (!text || text->rfind("virtual:", 0) != 0)
        return std::nullopt;
    const std::string factor = text->substr(8);
    // from_chars, not strtod: a Qt program's locale may want a decimal comma.
    double rate = 0;
    const auto [end, error] = std::from_chars(factor.data(), factor.data() + factor.size(), rate);
    // The whole text must be used up, so "2x" is refused. Written as !(rate >= 0), the test also
    // refuses NaN, which from_chars accepts and rate < 0 would let through.
    if (factor.empty() || error != std::errc() || end != factor.data() + factor.size() || !(rate >= 0))
        return std::nullopt;
    return rate;
}

std::string alsaDevice()
{
    const std::optional<std::string> name = value("TUNEMILL_ALSA_DEVICE");
    return name && !name->empty() ? *name : std::string("default");
}

std::optional<std::string> cddbHost()
{
    std::optional<std::string> text = value("TUNEMILL_CDDB_HOST");
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

std::string alsaCaptureDevice()
{
    const std::optional<std::string> name = value("TUNEMILL_ALSA_CAPTURE");
    return name && !name->empty() ? *name : std::string("default");
}

std::optional<int> starterProcess()
{
    const std::optional<std::string> text = value(kStarterVariable);
    int pid = 0;
    if (!text || text->empty())
        return std::nullopt;
    const char *end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, pid);
    // Process 1 is refused too: it adopts orphans, so it cannot stand for a starter.
    if (error != std::errc() || at != end || pid <= 1)
        return std::nullopt;
    return pid;
}

std::optional<std::string> encoderKey()
{
    return value(kEncoderKeyVariable);
}

std::optional<std::string> homeFolder()
{
    std::optional<std::string> home = value("HOME");
    // A relative one would put the per-user folders below whatever folder
    // the program was started in.
    if (!home || !home->starts_with('/'))
        return std::nullopt;
    return home;
}

std::optional<int> raFailure(const std::string &function)
{
    const std::optional<std::string> list = value("TUNEMILL_RA_FAIL");
    if (!list)
        return std::nullopt;
    size_t from = 0;
    while (from < list->size()) {
        size_t at = list->find(',', from);
        if (at == std::string::npos)
            at = list->size();
        const std::string item = list->substr(from, at - from);
        const size_t eq = item.find('=');
        // Without "=", eq is npos and substr takes the whole item. The first match wins, and
        // blanks around a name count as part of it.
        if (item.substr(0, eq) == function)
            return eq == std::string::npos ? 1 : std::atoi(item.c_str() + eq + 1);
        from = at + 1;
    }
    return std::nullopt;
}

std::optional<std::string> boxLog()
{
    std::optional<std::string> path = value("TUNEMILL_BOX_LOG");
    if (path && path->empty())
        return std::nullopt;
    return path;
}

void reportShown()
{
    // An unset variable compares unequal to "1" as well.
    if (value("TUNEMILL_REPORT_SHOWN") != std::optional<std::string>("1"))
        return;
    std::fputs("shown\n", stdout);
    // Standard output to a pipe is block buffered; without the flush a waiting reader would get
    // the line late.
    std::fflush(stdout);
}

} // namespace platform::env
