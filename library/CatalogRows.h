#pragma once

// The rows of the catalogue list: one record per title, in the order the
// list shows them. The windows draw these rows and read them back from here,
// never from their cells. UI thread only; no widgets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TRAInfoManager;

// One title as a row of the list. `id` is the title id as text.
struct CatalogRow {
    std::string author, title, length, streamMode, copyright, fileName, id;
    int32_t fileSize = 0; // bytes
    int32_t seconds = 0;
};

// The columns the list sorts by.
enum CatalogColumn { ColAuthor = 0, ColTitle, ColLength, ColStreamMode, ColSize, ColCopyright };

// The size column's text: fileSize div 1000 (not 1024) with `separator`
// between groups of three digits, no decimals.
std::string SizeText(int32_t fileSize, std::string_view separator);
// The text without its thousands separators.
std::string RemoveCommas(std::string_view text, std::string_view separator);
// Negative, 0 or positive as `a` sorts before, with or after `b` by the
// column (0 to 5); ascending. Texts compare by code with the letters a to z
// taken without case.
int CompareCatalogueRows(const CatalogRow &a, const CatalogRow &b, int column);

class CatalogRows {
public:
    const std::vector<CatalogRow> &Rows() const { return m_rows; }
    size_t Count() const { return m_rows.size(); }
    const CatalogRow &At(size_t index) const { return m_rows.at(index); }

    void Clear() { m_rows.clear(); }
    // Room for `count` rows in all, for appending a whole list at once.
    void Reserve(size_t count) { m_rows.reserve(count); }
    // Every title of the store in file order; the store's errors pass through.
    void LoadCatalogue(const TRAInfoManager &store);
    // The titles of `ids` in their order (a playlist's entries), read with
    // one reading of the store's file; an id the store lacks gives a row of
    // read defaults. The store's errors pass through.
    static std::vector<CatalogRow> ReadTitles(const TRAInfoManager &store, const std::vector<std::string> &ids);
    // Appends a row; its index.
    size_t Append(CatalogRow row);
    // Removes the row at `index`; nothing when there is none.
    void RemoveAt(size_t index);
    // Sorts stably by the column and returns the permutation: entry i is the
    // old index of the row now at i, so a view can move its items alike.
    std::vector<size_t> Sort(int column);
    // The row of a title id; -1 when none.
    int IndexOfId(std::string_view id) const;
    // Sets author, title and copyright of the row at `index`.
    void SetNames(size_t index, const std::string &author, const std::string &title, const std::string &copyright);
    int64_t TotalSeconds() const;

private:
    std::vector<CatalogRow> m_rows;
};
