#include "encoder/protocol/JobFile.h"

#include "platform/base/Paths.h"
#include "platform/base/Text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

bool writeJobFile(const fs::path &folder, const EncodeJob &job)
{
    if (!deleteJobFile(folder))
        return false;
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

    // Written beside the target and renamed, so a reader never sees half a job.
    std::string temp = (folder / (std::string(kJobFileName) + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    bool ok = written == text.size();
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), (folder / kJobFileName).c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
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
    JobFileRead result;
    auto found = findJobFile(folder);
    if (!found)
        return result;
    result.path = *found;
    std::ifstream in(*found, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in.good() && !in.eof())
        return result;
    std::vector<std::string> lines = splitLines(content.str());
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

} // namespace encoder
