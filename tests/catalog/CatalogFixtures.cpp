/*
 * Helpers for the catalog tests that count recorded progress events and build title-file text and
 * byte patterns with predictable contents.
 */
#include "tests/catalog/CatalogFixtures.h"

#include <algorithm>

namespace catalogtest {

int RecordingProgress::count(const std::string &event) const
{
    return int(std::count(events.begin(), events.end(), event));
}

std::string titleFileText(const std::vector<std::string> &ids)
{
    std::string text;
    // Ids must be numeric, as std::stoll throws on other text; "5" gives Seconds=50.
    for (const std::string &id : ids)
        text += "[" + id + "]\r\nAuthor=a" + id + "\r\nSeconds=" + std::to_string(std::stoll(id) * 10) + "\r\n\r\n";
    return text;
}

void writePattern(const std::filesystem::path &path, size_t size)
{
    std::string bytes(size, '\0');
    // Bytes 100000 apart differ by 700001 mod 251 = 213, so a chunk copied to the wrong place
    // shows.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 100000) % 251);
    testsupport::writeFile(path, bytes);
}

} // namespace catalogtest
