#include "encoder/protocol/JobFile.h"

#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/ini/FileIo.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace encoder {

std::optional<fs::path> findJobFile(const fs::path &folder)
{
    return platform::findFileNoCase(folder, kJobFileName);
}

bool deleteJobFile(const fs::path &folder)
{
    // Two spellings may exist side by side on a case-sensitive file system.
    for (int i = 0; i < 16; ++i) {
        auto found = findJobFile(folder);
        if (!found)
            return true;
        std::error_code ec;
        if (!fs::remove(*found, ec))
            return false;
    }
    return !findJobFile(folder);
}

namespace {

std::string jobText(const EncodeJob &job)
{
    std::string text;
    auto line = [&](std::string_view value) {
        text += platform::oneLine(value);
        text += "\r\n";
    };
    line(std::to_string(job.flavorIndex));
    line(job.title);
    line(job.author);
    line(job.copyright);
    line(job.wavPath);
    line(job.raPath);
    line(job.perfectPlay ? "1" : "0");
    line(job.selectiveRecording ? "1" : "0");
    return text;
}

// Made new, never through what lies under the name; what was made goes
// again when it cannot be written whole.
bool writeNewFile(const fs::path &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done == text.size() && closed)
        return true;
    ::unlink(path.c_str());
    return false;
}

} // namespace

bool writeJobFile(const fs::path &folder, const EncodeJob &job)
{
    if (!deleteJobFile(folder))
        return false;
    const std::string text = jobText(job);

    // Written beside the target and renamed, so a reader never sees half a
    // job. Not flushed to disk: Tonepress reads and deletes it within a
    // quarter second, and a job left from a crash is deleted unread.
    try {
        platform::saveFileAtomically(folder / kJobFileName, text, platform::AtomicFileWriter::Flush::Skip);
        return true;
    } catch (const platform::FileIoError &) {
        return false;
    }
}

std::optional<int> parseInteger(std::string_view text)
{
    std::string trimmed = platform::trim(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Splits at CR, LF or CR LF; a last line without an end counts.
static std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

JobFileRead readJobFile(const fs::path &folder)
{
    auto found = findJobFile(folder);
    if (!found)
        return {};
    return readJobFileAt(*found);
}

JobFileRead readJobFileAt(const fs::path &file)
{
    JobFileRead result;
    result.path = file;
    std::string content;
    try {
        if (!platform::readWholeFile(file, content))
            return result;
    } catch (const platform::FileIoError &) {
        return result;  // unreadable counts as missing
    }
    std::vector<std::string> lines = splitLines(content);
    if (lines.size() < 8) {
        result.status = JobFileStatus::TooShort;
        return result;
    }
    auto index = parseInteger(lines[0]);
    if (!index) {
        result.status = JobFileStatus::BadFlavorIndex;
        return result;
    }
    EncodeJob &job = result.job;
    job.flavorIndex = *index;
    job.title = lines[1];
    job.author = lines[2];
    job.copyright = lines[3];
    job.wavPath = lines[4];
    job.raPath = lines[5];
    job.perfectPlay = lines[6] == "1";
    job.selectiveRecording = lines[7] == "1";
    result.status = JobFileStatus::Ok;
    return result;
}


std::optional<fs::path> findJobFile(const JobChannel &channel)
{
    if (!channel.paired())
        return findJobFile(channel.folder);
    std::error_code ec;
    const fs::path file = channel.file();
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found)
        return std::nullopt;
    return file;
}

bool deleteJobFile(const JobChannel &channel)
{
    if (!channel.paired())
        return deleteJobFile(channel.folder);
    // Only the pair's own name: any other job file is another pair's.
    std::error_code ec;
    fs::remove(channel.file(), ec);
    return !findJobFile(channel);
}

bool writeJobFile(const JobChannel &channel, const EncodeJob &job)
{
    if (!channel.paired())
        return writeJobFile(channel.folder, job);
    // Tonepress reads it only once told, after the file is whole and closed.
    return deleteJobFile(channel) && writeNewFile(channel.file(), jobText(job));
}

JobFileRead readJobFile(const JobChannel &channel)
{
    if (!channel.paired())
        return readJobFile(channel.folder);
    JobFileRead result;
    auto found = findJobFile(channel);
    if (!found)
        return result;
    return readJobFileAt(*found);
}

} // namespace encoder
