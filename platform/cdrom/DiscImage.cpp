#include "platform/cdrom/DiscImage.h"

#include "platform/base/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::cdrom {

namespace {

std::runtime_error cueError(const fs::path &cue, int line, const std::string &what)
{
    return std::runtime_error(cue.string() + ":" + std::to_string(line) + ": " + what);
}


// A disc position as minutes, seconds and frames. Minutes are read wide,
// so a huge value is refused instead of wrapping to a small frame number.
bool parseMsf(const std::string &text, int32_t &frames)
{
    long long m = 0;
    unsigned s = 0, f = 0;
    char c1 = 0, c2 = 0;
    std::istringstream in(text);
    if (!(in >> m >> c1 >> s >> c2 >> f) || c1 != ':' || c2 != ':' || s > 59 || f > 74)
        return false;
    constexpr long long Lowest = std::numeric_limits<int32_t>::min(), Highest = std::numeric_limits<int32_t>::max();
    if (m < Lowest / 4500 || m > Highest / 4500)
        return false;
    const long long total = m * 4500 + s * 75 + f;
    if (total > Highest)
        return false;
    frames = int32_t(total);
    return true;
}

// What a file that is not a regular one is instead.
const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "of an unknown kind";
}

// Opens a file for reading without waiting on a named pipe that has no
// writer; -1 for anything but a regular file, with `error` naming the path
// and `reason` saying why without it.
int openRegular(const fs::path &path, std::string &error, std::string *reason = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const std::string why = std::strerror(errno);
        error = "cannot open " + path.string() + " (" + why + ")";
        if (reason)
            *reason = why;
        return -1;
    }
    struct stat st {};
    std::string why;
    bool regular = true;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        regular = false;
        why = std::string("not a regular file (") + kindOf(st.st_mode) + ")";
    } else if (::fcntl(fd, F_SETFL, 0) != 0) {
        why = std::strerror(errno);
    }
    if (!why.empty()) {
        error = regular ? "cannot read " + path.string() + " (" + why + ")" : path.string() + " is " + why;
        if (reason)
            *reason = why;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool readRegularFile(const fs::path &path, std::string &bytes, std::string &error, size_t maxBytes,
                     std::string *reason)
{
    bytes.clear();
    const int fd = openRegular(path, error, reason);
    if (fd < 0)
        return false;
    char buffer[65536];
    while (bytes.size() < maxBytes) {
        // Whole buffers: a pseudo-file may take reads of its own record
        // size only, and what lies past maxBytes is dropped.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = std::strerror(errno);
            error = "cannot read " + path.string() + " (" + why + ")";
            if (reason)
                *reason = why;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, std::min(size_t(n), maxBytes - bytes.size()));
    }
    ::close(fd);
    return true;
}

std::vector<std::string> splitQuotedWords(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                end = line.size();
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                word += line[i++];
        }
        out.push_back(word);
    }
    return out;
}

namespace {
std::atomic<DiscImage::LoadObserver> g_loadObserver{nullptr};
}

void DiscImage::setLoadObserver(LoadObserver observer)
{
    g_loadObserver = observer;
}

std::shared_ptr<DiscImage> DiscImage::load(const fs::path &cuePath)
{
    if (const LoadObserver observer = g_loadObserver)
        observer(cuePath);
    std::string text, error;
    if (!readRegularFile(cuePath, text, error, MaxCueSheetBytes + 1))
        throw std::runtime_error(error);
    // A sheet names at most 99 tracks in a few lines each: anything far
    // longer (a log, a device's endless pseudo-file) is no sheet, and is
    // refused before it is parsed or held.
    if (text.size() > MaxCueSheetBytes)
        throw std::runtime_error(cuePath.string() + " is longer than a cue sheet may be ("
                                 + std::to_string(MaxCueSheetBytes / 1024) + " KiB)");
    // Editors elsewhere start a UTF-8 file with a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    std::istringstream in(text);
    auto disc = std::shared_ptr<DiscImage>(new DiscImage);
    disc->m_cuePath = cuePath;

    std::string line;
    int lineNo = 0;
    File *file = nullptr;
    DiscTrack *track = nullptr;
    bool trackHasStart = false;
    auto finishTrack = [&] {
        if (track && !trackHasStart)
            throw cueError(cuePath, lineNo, "track " + std::to_string(track->number) + " has no INDEX 01");
    };
    // Tracks follow each other on the disc; anything else would give the
    // table of contents tracks of negative length.
    auto checkOrder = [&] {
        const auto &tracks = disc->m_tracks;
        if (tracks.size() < 2)
            return;
        const DiscTrack &before = tracks[tracks.size() - 2], &now = tracks.back();
        if (now.number <= before.number)
            throw cueError(cuePath, lineNo, "track " + std::to_string(now.number) + " follows track "
                                                + std::to_string(before.number));
        if (now.start <= before.start)
            throw cueError(cuePath, lineNo, "track " + std::to_string(now.number)
                                                + " does not start after track " + std::to_string(before.number));
    };
    while (std::getline(in, line)) {
        ++lineNo;
        auto w = splitQuotedWords(line);
        if (w.empty())
            continue;
        const std::string key = toUpperAscii(w[0]);
        if (key == "FILE") {
            if (w.size() < 2)
                throw cueError(cuePath, lineNo, "FILE without a name");
            // Only raw little-endian frames: a WAVE file's header or a
            // big-endian BIN would be read as shifted or swapped samples.
            if (w.size() > 2 && toUpperAscii(w[2]) != "BINARY")
                throw cueError(cuePath, lineNo, "unsupported file type " + w[2]);
            // A track whose pregap (INDEX 00) ends one file starts (INDEX 01)
            // in the next, so the track stays open across FILE lines.
            fs::path bin = w[1];
            if (bin.is_relative())
                bin = cuePath.parent_path() / bin;
            // Also a folder or a named pipe is no BIN: one would pass for a
            // short disc, the other would block every read.
            const int fd = openRegular(bin, error);
            if (fd < 0)
                throw cueError(cuePath, lineNo, error);
            struct stat st {};
            ::fstat(fd, &st);
            ::close(fd);
            File f;
            f.path = bin;
            // Counted in 64 bits: the files of a sheet may hold far more
            // than a disc, which is refused before any position is taken.
            const int64_t frames = int64_t(st.st_size) / FrameBytes;
            if (frames > int64_t(MaxDiscFrames) - disc->m_frameCount) {
                throw cueError(cuePath, lineNo, "the BIN files hold more than an audio disc's "
                                                    + std::to_string(MaxDiscFrames)
                                                    + " frames (99:59:74 with the lead-in)");
            }
            f.firstFrame = disc->m_frameCount;
            f.frames = int32_t(frames);
            disc->m_frameCount += f.frames;
            disc->m_files.push_back(f);
            file = &disc->m_files.back();
        } else if (key == "TRACK") {
            if (!file || w.size() < 3)
                throw cueError(cuePath, lineNo, "TRACK outside a FILE");
            finishTrack();
            const std::string type = toUpperAscii(w[2]);
            DiscTrack t;
            t.number = std::atoi(w[1].c_str());
            if (t.number < 1 || t.number > 99)
                throw cueError(cuePath, lineNo, "track number out of range");
            if (type == "AUDIO")
                t.control = 0;
            else if (type == "MODE1/2352" || type == "MODE2/2352")
                t.control = ControlData;
            else
                throw cueError(cuePath, lineNo, "unsupported track type " + w[2]);
            disc->m_tracks.push_back(t);
            track = &disc->m_tracks.back();
            trackHasStart = false;
        } else if (key == "FLAGS" && track) {
            for (size_t i = 1; i < w.size(); ++i) {
                const std::string flag = toUpperAscii(w[i]);
                if (flag == "DCP")
                    track->control |= ControlCopyPermitted;
                else if (flag == "PRE")
                    track->control |= ControlPreEmphasis;
                else if (flag == "4CH")
                    track->control |= ControlFourChannel;
            }
        } else if (key == "INDEX" && track) {
            int32_t at = 0;
            if (w.size() < 3 || !parseMsf(w[2], at))
                throw cueError(cuePath, lineNo, "bad INDEX");
            if (std::atoi(w[1].c_str()) == 1) {
                if (at < 0 || at >= file->frames)
                    throw cueError(cuePath, lineNo, "INDEX 01 lies outside its file");
                track->start = file->firstFrame + at;
                trackHasStart = true;
                checkOrder();
            }
        }
    }
    finishTrack();
    if (disc->m_tracks.empty())
        throw std::runtime_error(cuePath.string() + ": no tracks");
    return disc;
}

const DiscTrack *DiscImage::trackAt(int32_t frame) const
{
    if (frame < 0 || frame >= m_frameCount)
        return nullptr;
    const DiscTrack *found = nullptr;
    for (const auto &t : m_tracks)
        if (t.start <= frame)
            found = &t;
    return found;
}

bool DiscImage::read(int32_t first, int32_t count, uint8_t *out) const
{
    return readBytes(int64_t(first) * FrameBytes, size_t(std::max(count, 0)) * FrameBytes, out);
}

bool DiscImage::readBytes(int64_t offset, size_t length, uint8_t *out) const
{
    const int64_t end = offset + int64_t(length);
    const int64_t discEnd = int64_t(m_frameCount) * FrameBytes;
    // Only what lies outside the disc reads as zeros.
    if (offset < 0)
        std::memset(out, 0, size_t(std::min<int64_t>(-offset, int64_t(length))));
    if (end > discEnd) {
        const int64_t from = std::max(offset, discEnd);
        std::memset(out + (from - offset), 0, size_t(end - from));
    }
    for (const auto &f : m_files) {
        const int64_t fileStart = int64_t(f.firstFrame) * FrameBytes;
        const int64_t fileEnd = fileStart + int64_t(f.frames) * FrameBytes;
        const int64_t from = std::max(offset, fileStart);
        const int64_t to = std::min({end, fileEnd, discEnd});
        if (from >= to)
            continue;
        // Opened for this read alone: a drive holds no descriptor while
        // nothing reads it, however many drives list the image.
        std::string error;
        const int fd = openRegular(f.path, error);
        if (fd < 0)
            return false;
        int64_t done = from;
        while (done < to) {
            const ssize_t n = ::pread(fd, out + (done - offset), size_t(to - done), done - fileStart);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
        if (done < to)
            return false;
    }
    return true;
}

} // namespace platform::cdrom
