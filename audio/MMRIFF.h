#pragma once

#include "platform/mmio/MmioFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The optional lists of a RIFF file: the LIST "INFO" chunk of text items
// and the "DISP" chunks of clipboard data.
namespace audio {

using platform::mmio::FourCC;
using platform::mmio::makeFourCC;

// Results of the list routines.
enum RiffListResult : int { RiffOk = 0, RiffMissingArgument = 2, RiffIOError = 3, RiffNoMemory = 4 };

struct TMMInfoId {
    const char *id;
    const char *name;
    const char *description;
};
// The INFO ids in table order.
const std::vector<TMMInfoId> &InfoIdTable();

struct TMMInfoItem {
    int index = 0;                       // position in the INFO id table
    std::uint16_t flags = 0;             // 2: cleared
    std::uint32_t textOffset = 0;        // into the raw bytes; 0: none
    std::optional<std::string> ownText;  // preferred when set
};
inline constexpr std::uint16_t InfoItemCleared = 2;

struct TMMInfoList {
    std::vector<char> raw;            // the LIST "INFO" data behind its type
    std::vector<TMMInfoItem> items;   // one per table entry, in table order
};
using PMMInfoList = std::unique_ptr<TMMInfoList>;

struct TMMDispItem {
    std::uint32_t clipFormat = 0;  // 1 text, 8 device-independent bitmap
    std::uint16_t flags = 0;       // 1: the file's data is withdrawn
    std::vector<char> fileData;
    std::optional<std::vector<char>> replacement;
};
inline constexpr std::uint32_t DispText = 1;
inline constexpr std::uint32_t DispBitmap = 8;
inline constexpr std::uint16_t DispWithdrawn = 1;

struct TMMDispList {
    std::vector<TMMDispItem> items;
};
using PMMDispList = std::unique_ptr<TMMDispList>;

PMMInfoList NewInfoList();
// Reads the data of a LIST "INFO" chunk just descended into (position
// behind its type) and parses it.
int ReadInfoChunk(platform::mmio::MmioFile *file, const platform::mmio::ChunkInfo &chunk, TMMInfoList *list);
void ParseInfoData(TMMInfoList *list);
// The item of a table id given as a FOURCC, or null.
TMMInfoItem *FindInfoItem(TMMInfoList *list, FourCC id);
// flags 0 with an offset sets the item's text offset; a text replaces the
// item's own text (an empty one clears it and marks the item cleared).
void ModifyInfoItem(TMMInfoItem *item, std::uint16_t flags, const std::optional<std::string> &text,
                    std::uint32_t offset);
std::string InfoItemText(const TMMInfoList &list, const TMMInfoItem &item);
int WriteInfoChunk(platform::mmio::MmioFile *file, const TMMInfoList *list);

PMMDispList NewDispList();
int ReadDispChunk(platform::mmio::MmioFile *file, const platform::mmio::ChunkInfo &chunk, TMMDispList *list);
int WriteDispChunks(platform::mmio::MmioFile *file, const TMMDispList *list);

} // namespace audio
