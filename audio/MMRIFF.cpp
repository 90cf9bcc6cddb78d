/*
 * Reads and writes two optional parts of a RIFF file: the texts of the LIST "INFO" chunk and the
 * clipboard data of "DISP" chunks. An INFO list is made with one item per table entry, reading
 * keeps the chunk's bytes in one block, and parsing only stores offsets into that block, so the
 * block must live as long as its items. Edits are held beside the file's data and win over it when
 * a text is looked up or written. DISP items are gathered one per read call and checked again on
 * writing. Failures come back as result codes, not exceptions.
 */
#include "audio/MMRIFF.h"

#include <cstring>
#include <new>

namespace audio {

using platform::mmio::ChunkInfo;
using platform::mmio::ChunkKind;
using platform::mmio::MmioFile;
using platform::mmio::Origin;
using platform::mmio::Status;

namespace {

// Copies the bytes rather than casting the pointer, since a header inside a chunk may lie at an
// unaligned address. The value is taken in the machine's own byte order.
std::uint32_t le32(const char *bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

FourCC idOf(const char *text)
{
    return makeFourCC(text[0], text[1], text[2], text[3]);
}

// Bytes the file still holds behind the current position.
std::int64_t bytesAhead(MmioFile *file)
{
    // The position is put back after the jump to the end, because callers go on reading from it. A
    // failed seek to the end counts as 0 bytes ahead, so the callers refuse the chunk.
    std::int64_t here = file->position();
    std::int64_t end = file->seek(0, Origin::End);
    file->seek(here, Origin::Set);
    return end < 0 ? 0 : end - here;
}

} // namespace

// Items refer to this table by position, and WriteInfoChunk writes in item order, so the order
// here is also the order of the sub-chunks in a written file.
const std::vector<TMMInfoId> &InfoIdTable()
{
    static const std::vector<TMMInfoId> table = {
        {"IARL", "Archival Location", "Where the subject of the file is archived"},
        {"IART", "Artist", "The artist of the original subject of the file"},
        {"ICMS", "Commissioned", "Who commissioned the subject of the file"},
        {"ICMT", "Comments", "General comments about the file or its subject"},
        {"ICOP", "Copyright", "Copyright information about the file"},
        {"ICRD", "Creation date", "The date the subject of the file was created"},
        {"ICRP", "Cropped", "Whether and how an image was cropped"},
        {"IDIM", "Dimensions", "The size of the original subject of the file"},
        {"IDPI", "Dots Per Inch", "Dots per inch of the digitised image"},
        {"IENG", "Engineer", "Who digitised the subject of the file"},
        {"IGNR", "Genre", "The genre of the subject"},
        {"IKEY", "Keywords", "Keywords that refer to the file or its subject"},
        {"ILGT", "Lightness", "Changes in lightness settings on the digitiser"},
        {"IMED", "Medium", "The medium of the original subject"},
        {"INAM", "Name", "The title of the subject of the file"},
        {"IPLT", "Palette Setting", "Number of colours requested when digitising"},
        {"IPRD", "Product", "The product the file was made for"},
        {"ISBJ", "Subject", "What the file is about"},
        {"ISFT", "Software", "The software package used to create the file"},
        {"ISHP", "Sharpness", "Changes in sharpness settings on the digitiser"},
        {"ISRC", "Source", "Who supplied the subject of the file"},
        {"ISRF", "Source Form", "The original form of the digitised material"},
        {"ITCH", "Technician", "Who digitised the file"},
    };
    return table;
}

PMMInfoList NewInfoList()
{
    auto list = std::make_unique<TMMInfoList>();
    const int count = int(InfoIdTable().size());
    list->items.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        list->items[size_t(i)].index = i;
    return list;
}

int ReadInfoChunk(MmioFile *file, const ChunkInfo &chunk, TMMInfoList *list)
{
    if (!file || !list)
        return RiffMissingArgument;
    // The chunk size includes the 4 bytes of the list type, so 4 or less means no items; the list
    // then stays as it was.
    if (chunk.size <= 4)
        return RiffOk;
    const std::int64_t count = std::int64_t(chunk.size) - 4;
    // A size that the file cannot hold is a damaged file, not a request
    // for gigabytes of memory.
    if (count > bytesAhead(file))
        return RiffIOError;
    try {
        list->raw.assign(size_t(count), 0);
    } catch (const std::bad_alloc &) {
        return RiffNoMemory;
    }
    if (file->read(list->raw.data(), count) != count)
        return RiffIOError;
    ParseInfoData(list);
    return RiffOk;
}

// Walks the sub-chunks, each an id, a size and the data. Ids outside the table are passed over,
// and if an id occurs twice the later text wins.
void ParseInfoData(TMMInfoList *list)
{
    const std::int64_t total = std::int64_t(list->raw.size());
    std::int64_t offset = 0;
    while (offset + 8 <= total) {
        const char *header = list->raw.data() + offset;
        const std::uint32_t size = le32(header + 4);
        // A sub-chunk that runs past the end stops the walk, but items found before it are kept.
        // The sum is 64-bit, so a huge size cannot wrap around.
        if (offset + 8 + std::int64_t(size) > total)
            break;
        // The text begins behind the 8-byte header, so a stored offset is at least 8 and 0 is free
        // to mean none.
        if (TMMInfoItem *item = FindInfoItem(list, le32(header)))
            ModifyInfoItem(item, 0, std::nullopt, std::uint32_t(offset + 8));
        // Data of odd length is followed by a pad byte: with size 5 at offset 0, the next header
        // is at 0 + 8 + 5 + 1 = 14.
        offset += 8 + std::int64_t(size) + (size & 1);
    }
}

// The result points into the list's items and is valid only until that vector is resized or
// destroyed.
TMMInfoItem *FindInfoItem(TMMInfoList *list, FourCC id)
{
    if (!list)
        return nullptr;
    const auto &table = InfoIdTable();
    for (TMMInfoItem &item : list->items)
        if (idOf(table[size_t(item.index)].id) == id)
            return &item;
    return nullptr;
}

void ModifyInfoItem(TMMInfoItem *item, std::uint16_t flags, const std::optional<std::string> &text,
                    std::uint32_t offset)
{
    if (!item)
        return;
    if (flags == 0 && offset != 0)
        item->textOffset = offset;
    // No text means leave the text alone, which is how the parser sets only an offset.
    if (!text || (item->ownText && *item->ownText == *text))
        return;
    if (text->empty()) {
        item->ownText.reset();
        // Without this mark, dropping the own text would bring the file's text back through the
        // offset.
        item->flags = InfoItemCleared;
    } else {
        item->ownText = *text;
    }
}

std::string InfoItemText(const TMMInfoList &list, const TMMInfoItem &item)
{
    if (item.ownText)
        return *item.ownText;
    if (item.flags & InfoItemCleared || item.textOffset == 0 || item.textOffset >= list.raw.size())
        return {};
    const char *start = list.raw.data() + item.textOffset;
    const size_t room = list.raw.size() - item.textOffset;
    // The length is limited to the bytes left, so a last text without a closing zero ends with the
    // block.
    return std::string(start, strnlen(start, room));
}

int WriteInfoChunk(MmioFile *file, const TMMInfoList *list)
{
    if (!file || !list)
        return RiffMissingArgument;
    ChunkInfo listChunk;
    bool started = false;
    for (const TMMInfoItem &item : list->items) {
        const std::string text = InfoItemText(*list, item);
        if (text.empty())
            continue;
        // The LIST chunk is created at the first text that is not empty, so a list without texts
        // writes nothing.
        if (!started) {
            listChunk.formType = makeFourCC('I', 'N', 'F', 'O');
            if (file->createChunk(listChunk, ChunkKind::List) != Status::Ok)
                return RiffIOError;
            started = true;
        }
        ChunkInfo sub;
        sub.id = idOf(InfoIdTable()[size_t(item.index)].id);
        // The closing zero counts in the size: "Jazz" gives 5.
        sub.size = std::uint32_t(text.size() + 1);
        if (file->createChunk(sub, ChunkKind::Plain) != Status::Ok ||
            file->write(text.c_str(), std::int64_t(text.size() + 1)) != std::int64_t(text.size() + 1) ||
            file->ascend(sub) != Status::Ok)
            return RiffIOError;
    }
    if (started && file->ascend(listChunk) != Status::Ok)
        return RiffIOError;
    return RiffOk;
}

PMMDispList NewDispList()
{
    return std::make_unique<TMMDispList>();
}

int ReadDispChunk(MmioFile *file, const ChunkInfo &chunk, TMMDispList *list)
{
    if (!list || !file)
        return RiffMissingArgument;
    if (chunk.size <= 4)
        return RiffOk;
    // Here the format's 4 bytes are still unread, so the whole chunk size is compared, unlike in
    // ReadInfoChunk.
    if (std::int64_t(chunk.size) > bytesAhead(file))
        return RiffIOError;
    TMMDispItem item;
    char format[4];
    if (file->read(format, 4) != 4)
        return RiffIOError;
    item.clipFormat = le32(format);
    const std::int64_t count = std::int64_t(chunk.size) - 4;
    try {
        item.fileData.assign(size_t(count), 0);
        if (file->read(item.fileData.data(), count) != count)
            return RiffIOError;
        // The item joins the list only once it is fully read, so a failed read adds nothing.
        list->items.push_back(std::move(item));
    } catch (const std::bad_alloc &) {
        return RiffNoMemory;
    }
    return RiffOk;
}

namespace {

// The bytes a DISP item writes behind its format, or none.
std::optional<std::vector<char>> dispPayload(const TMMDispItem &item)
{
    // A replacement is used even when the file's data is withdrawn.
    const std::vector<char> *data = item.replacement ? &*item.replacement
                                    : (item.flags & DispWithdrawn) ? nullptr
                                                                   : &item.fileData;
    if (!data || data->empty() || (*data)[0] == 0)
        return std::nullopt;
    if (item.clipFormat == DispText) {
        // The text is cut at its first zero and given exactly one, whether or not the data had
        // any.
        std::vector<char> text(data->begin(), data->begin() + std::ptrdiff_t(strnlen(data->data(), data->size())));
        text.push_back(0);
        return text;
    }
    // A bitmap: header size + image size + 4 x colours used, within the data.
    if (data->size() < 40)
        return std::nullopt;
    const std::uint64_t headerSize = le32(data->data());
    const std::uint64_t imageSize = le32(data->data() + 20);
    const std::uint64_t coloursUsed = le32(data->data() + 32);
    // With a header of 40, an image of 1024 and 16 colours this is 40 + 1024 + 64 = 1128; bytes
    // beyond that are not written, and shorter data drops the item.
    const std::uint64_t total = headerSize + imageSize + 4 * coloursUsed;
    if (total > data->size())
        return std::nullopt;
    return std::vector<char>(data->begin(), data->begin() + std::ptrdiff_t(total));
}

} // namespace

int WriteDispChunks(MmioFile *file, const TMMDispList *list)
{
    if (!file || !list)
        return RiffMissingArgument;
    for (const TMMDispItem &item : list->items) {
        // Items of other clipboard formats can be read into the list but are not written.
        if (item.clipFormat != DispText && item.clipFormat != DispBitmap)
            continue;
        auto payload = dispPayload(item);
        if (!payload)
            continue;
        ChunkInfo chunk;
        chunk.id = makeFourCC('D', 'I', 'S', 'P');
        char format[4];
        std::memcpy(format, &item.clipFormat, 4);
        if (file->createChunk(chunk, ChunkKind::Plain) != Status::Ok || file->write(format, 4) != 4 ||
            file->write(payload->data(), std::int64_t(payload->size())) != std::int64_t(payload->size()) ||
            file->ascend(chunk) != Status::Ok)
            return RiffIOError;
    }
    return RiffOk;
}

} // namespace audio
