/*
 * Holds the catalogue rows and the rules for showing and ordering them. Rows come in from the
 * store, either as a whole list or for chosen ids, or one at a time through Append. Sort orders
 * them with CompareCatalogueRows, which builds on the small comparison helpers at the top.
 * Positions shift on Sort and RemoveAt, so an index kept from before must be looked up again, for
 * instance by title id.
 */
#include "library/CatalogRows.h"

#include "catalog/CDInfoManager.h"
#include "platform/base/Text.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace {

// The whole text must be a number that fits 32 bits: "", "12x", " 12" and "3000000000" all give 0.
int32_t toInt(const std::string &text)
{
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Changes only a to z. Other bytes stay as they are and, being unsigned, those above 127 sort
// after all ASCII characters.
unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

int compareText(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int d = int(upper(a[i])) - int(upper(b[i]));
        if (d != 0)
            return d;
    }
    // Equal up to the shorter length, so the shorter text sorts first: "Run" before "Runner".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compareInt(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// The column compares the numbers it shows, not the bytes: 1,500 and 1,999
// bytes are equal.
int64_t shownKB(int32_t fileSize) { return fileSize / 1000; }

} // namespace

std::string SizeText(int32_t fileSize, std::string_view separator)
{
    const int32_t kb = fileSize / 1000;
    std::string digits = std::to_string(kb < 0 ? -int64_t(kb) : int64_t(kb));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits left are a multiple of three: 12345678 bytes give
        // "12345", and at i = 2 three digits remain, hence "12,345". The sign is kept out of the
        // count and put in front at the end.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return kb < 0 ? "-" + out : out;
}

std::string RemoveCommas(std::string_view text, std::string_view separator)
{
    // An empty separator would be found at pos again and again without moving on, so the loop
    // below would never end.
    if (separator.empty())
        return std::string(text);
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(separator, pos)) != std::string_view::npos; pos = hit + separator.size())
        out.append(text.substr(pos, hit - pos));
    out.append(text.substr(pos));
    return out;
}

int CompareCatalogueRows(const CatalogRow &a, const CatalogRow &b, int column)
{
    const int bySeconds = compareInt(a.seconds, b.seconds);
    auto byTitle = [&] {
        const int d = compareText(a.title, b.title);
        return d != 0 ? d : bySeconds;
    };
    auto byAuthor = [&] {
        const int d = compareText(a.author, b.author);
        return d != 0 ? d : byTitle();
    };
    switch (column) {
    case ColAuthor:
        return byAuthor();
    case ColTitle:
        return byTitle();
    case ColLength:
        return bySeconds;
    case ColStreamMode: {
        const int d = compareText(platform::trim(a.streamMode), platform::trim(b.streamMode));
        return d != 0 ? d : byAuthor();
    }
    case ColSize:
        return compareInt(shownKB(a.fileSize), shownKB(b.fileSize));
    case ColCopyright: {
        const int d = compareText(a.copyright, b.copyright);
        return d != 0 ? d : byAuthor();
    }
    default:
        // An unknown column makes all rows equal, so the stable sort leaves their order alone.
        return 0;
    }
}

void CatalogRows::LoadCatalogue(const TRAInfoManager &store)
{
    TStringList ids, authors, titles, lengths, modes, copyrights, files, sizes, seconds;
    // Reads into local lists before m_rows is cleared, so an error thrown here leaves the old rows
    // in place. Entry i of each list belongs to the same title.
    store.LoadAllTitles(ids, authors, titles, lengths, modes, copyrights, files, sizes, seconds);
    m_rows.clear();
    m_rows.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        m_rows.push_back({authors[i], titles[i], lengths[i], modes[i], copyrights[i], files[i], ids[i],
                          toInt(sizes[i]), toInt(seconds[i])});
}

std::vector<CatalogRow> CatalogRows::ReadTitles(const TRAInfoManager &store, const std::vector<std::string> &ids)
{
    // One slot per id exists beforehand, so the callback can place each title by its index,
    // whatever order they arrive in.
    std::vector<CatalogRow> rows(ids.size());
    store.GetTitleInfos(ids, [&](size_t i, std::string_view author, std::string_view title, std::string_view length,
                                 std::string_view streamMode, std::string_view copyright, std::string_view fileName,
                                 int32_t fileSize, int32_t seconds) {
        rows[i] = {std::string(author),    std::string(title),    std::string(length), std::string(streamMode),
                   std::string(copyright), std::string(fileName), ids[i],              fileSize,
                   seconds};
    });
    return rows;
}

size_t CatalogRows::Append(CatalogRow row)
{
    m_rows.push_back(std::move(row));
    return m_rows.size() - 1;
}

std::vector<size_t> CatalogRows::Sort(int column)
{
    std::vector<size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorts indices instead of rows to obtain the permutation: titles C, A, B give 1, 2, 0. Each
    // index occurs once, so the loop below can move every row out safely.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return CompareCatalogueRows(m_rows[x], m_rows[y], column) < 0;
    });
    std::vector<CatalogRow> sorted;
    sorted.reserve(m_rows.size());
    for (size_t index : order)
        sorted.push_back(std::move(m_rows[index]));
    m_rows = std::move(sorted);
    return order;
}

int CatalogRows::IndexOfId(std::string_view id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

void CatalogRows::SetNames(size_t index, const std::string &author, const std::string &title,
                           const std::string &copyright)
{
    // Throws std::out_of_range for a bad index, where RemoveAt ignores it. The row keeps its place
    // even if the new names would sort elsewhere.
    CatalogRow &row = m_rows.at(index);
    row.author = author;
    row.title = title;
    row.copyright = copyright;
}

int64_t CatalogRows::TotalSeconds() const
{
    // Summed in 64 bits, since many 32-bit lengths together could overflow.
    int64_t total = 0;
    for (const CatalogRow &row : m_rows)
        total += row.seconds;
    return total;
}

void CatalogRows::RemoveAt(size_t index)
{
    // Later rows move down by one, so several removals should run from the highest index to the
    // lowest.
    if (index < m_rows.size())
        m_rows.erase(m_rows.begin() + std::ptrdiff_t(index));
}
