#include "platform/cdrom/DriveList.h"

#include "platform/cdrom/EmulatedDrive.h"
#include "platform/cdrom/RealDrive.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace platform::cdrom {

namespace {

std::string stampOf(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "missing";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":"
           + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The list's drive lines, each with its line number in the file, from its
// first MaxListBytes; `cut` tells that the file goes on past them. A line
// of blanks of any kind (a form feed, a stray CR) is blank: it holds no word.
bool readLines(const std::string &path, std::vector<std::string> &lines, std::vector<int> *numbers = nullptr,
               bool *cut = nullptr, std::string *reason = nullptr)
{
    std::string text, error;
    if (!readRegularFile(path, text, error, DriveList::MaxListBytes + 1, reason))
        return false;
    if (cut)
        *cut = text.size() > DriveList::MaxListBytes;
    if (text.size() > DriveList::MaxListBytes) {
        // A line the limit cuts through is not read at all.
        const size_t lastEnd = text.rfind('\n', DriveList::MaxListBytes - 1);
        text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }
    lines.clear();
    if (numbers)
        numbers->clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t first = 0;
        while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first])))
            ++first;
        if (first == line.size() || line[first] == '#')
            continue;
        while (std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        lines.push_back(line.substr(first));
        if (numbers)
            numbers->push_back(number);
    }
    return true;
}

// A drive line's words: the disc's path and the options.
std::vector<std::string> wordsOf(const std::string &line)
{
    if (line.size() > DriveList::MaxLineBytes)
        throw std::runtime_error("the line is longer than " + std::to_string(DriveList::MaxLineBytes) + " bytes");
    return splitQuotedWords(line);
}

// A relative .cue path is taken from the list file's folder.
fs::path cueOf(const std::string &word, const std::string &listPath)
{
    fs::path p = word;
    return p.is_relative() ? fs::path(listPath).parent_path() / p : p;
}

// What one drive line gives: its disc (none for "-") and options, or why
// it gives no drive.
struct LoadedLine {
    std::shared_ptr<DiscImage> disc;
    DriveOptions options;
    std::string error;
};

void loadLine(const std::string &line, const std::string &listPath, LoadedLine &out) noexcept
{
    try {
        auto words = wordsOf(line);
        if (words[0] != "-")
            out.disc = DiscImage::load(cueOf(words[0], listPath));
        out.options = DriveOptions::parse({words.begin() + 1, words.end()});
    } catch (const std::exception &e) {
        out.error = e.what();
    } catch (...) {
        out.error = "the line cannot be taken";
    }
}

// Loads lines[first ...] into `out`, one thread for each: a disc image on a
// share that answers slowly costs its own wait, not its neighbours'. A
// thread the system cannot make leaves its line to this one.
void loadLines(const std::vector<std::string> &lines, size_t first, const std::string &listPath,
               std::vector<LoadedLine> &out)
{
    std::vector<std::thread> threads;
    std::vector<size_t> here;
    threads.reserve(out.size());
    here.reserve(out.size());
    for (size_t k = 1; k < out.size(); ++k) {
        try {
            threads.emplace_back([&, k] { loadLine(lines[first + k], listPath, out[k]); });
        } catch (...) {
            here.push_back(k);
        }
    }
    if (!out.empty())
        loadLine(lines[first], listPath, out[0]);
    for (size_t k : here)
        loadLine(lines[first + k], listPath, out[k]);
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace

DriveList &DriveList::instance()
{
    // Never destroyed: drives outlive every thread that may still use them
    // at process exit.
    static DriveList *list = new DriveList;
    return *list;
}

void DriveList::reset()
{
    std::lock_guard lock(m_mutex);
    m_loaded = false;
    m_drives.clear();
    m_emulatedDrives.clear();
    m_lines.clear();
    m_driveLines.clear();
    m_skipped.clear();
    m_listStamp.clear();
    m_error.clear();
    m_usable = true;
}

void DriveList::loadEmulatedLocked(const std::string &path)
{
    m_emulated = true;
    m_listPath = path;
    m_listStamp = stampOf(path);
    std::vector<int> numbers;
    bool cut = false;
    std::string reason;
    if (!readLines(path, m_lines, &numbers, &cut, &reason)) {
        m_usable = false;
        m_error = "cannot read the drive list " + path + ": " + reason;
        return;
    }
    const auto stopAt = [&](size_t i, const std::string &why) {
        m_skipped.push_back(path + ":" + std::to_string(numbers[i]) + ": " + why);
        m_lines.resize(i);
        cut = false;
    };
    // One line that cannot be taken costs that line alone.
    for (size_t i = 0; i < m_lines.size();) {
        // A drive needs a letter of the drive table: the lines past the
        // last one are not even opened.
        if (m_drives.size() == size_t(MaxDrives)) {
            stopAt(i, "no drive letter is left for this line or any after it (D: to Z: name at most "
                          + std::to_string(MaxDrives) + " drives)");
            break;
        }
        if (m_skipped.size() == MaxSkippedLines) {
            stopAt(i, "the list is read no further: " + std::to_string(MaxSkippedLines)
                          + " of its lines gave no drive");
            break;
        }
        // A line gives at most one drive and costs at most one skip, so a
        // batch no larger than what is left of either opens no line that
        // reading them one by one would not.
        const size_t batch = std::min({m_lines.size() - i, size_t(MaxDrives) - m_drives.size(),
                                       MaxSkippedLines - m_skipped.size(), MaxConcurrentLoads});
        std::vector<LoadedLine> loaded(batch);
        loadLines(m_lines, i, path, loaded);
        for (size_t k = 0; k < batch; ++k, ++i) {
            if (!loaded[k].error.empty()) {
                m_skipped.push_back(path + ":" + std::to_string(numbers[i]) + ": " + loaded[k].error);
                continue;
            }
            auto drive = std::make_shared<EmulatedDrive>(std::move(loaded[k].disc), std::move(loaded[k].options));
            m_emulatedDrives.push_back(drive);
            m_drives.push_back(drive);
            m_driveLines.push_back(i);
        }
    }
    if (cut)
        m_skipped.push_back(path + ": only its first " + std::to_string(MaxListBytes)
                            + " bytes are read; the lines after them give no drive");
}

void DriveList::refreshLocked()
{
    if (!m_loaded) {
        m_loaded = true;
        const char *list = std::getenv("TUNEMILL_CDROMS");
        if (list && *list) {
            loadEmulatedLocked(list);
        } else {
            m_emulated = false;
            for (const auto &device : RealDrive::findDevices())
                if (m_drives.size() < size_t(MaxDrives))
                    m_drives.push_back(std::make_shared<RealDrive>(device));
        }
        return;
    }
    if (!m_emulated || !m_usable)
        return;
    const std::string stamp = stampOf(m_listPath);
    if (stamp == m_listStamp)
        return;
    m_listStamp = stamp;
    std::vector<std::string> lines;
    if (!readLines(m_listPath, lines))
        return;
    // Apply what changed, line by line; a line that does not parse (a file
    // caught half written) is left for the next look.
    for (size_t d = 0; d < m_emulatedDrives.size(); ++d) {
        const size_t i = m_driveLines[d];
        if (i >= lines.size() || lines[i] == m_lines[i])
            continue;
        try {
            auto words = wordsOf(lines[i]);
            auto options = DriveOptions::parse({words.begin() + 1, words.end()});
            auto &drive = *m_emulatedDrives[d];
            const fs::path wanted = words[0] == "-" ? fs::path() : cueOf(words[0], m_listPath);
            drive.setOptions(std::move(options));
            if (wanted.empty())
                drive.removeDisc();
            else if (wanted != drive.discPath() || !drive.disc())
                drive.insertDisc(DiscImage::load(wanted));
            m_lines[i] = lines[i];
        } catch (const std::exception &) {
            m_listStamp.clear();
        }
    }
}

int DriveList::count(bool look)
{
    std::lock_guard lock(m_mutex);
    if (look || !m_loaded)
        refreshLocked();
    return int(m_drives.size());
}

std::shared_ptr<CdDrive> DriveList::drive(int index, bool look)
{
    std::lock_guard lock(m_mutex);
    if (look || !m_loaded)
        refreshLocked();
    if (index < 0 || index >= int(m_drives.size()))
        return nullptr;
    return m_drives[size_t(index)];
}

std::shared_ptr<EmulatedDrive> DriveList::emulated(int index)
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    if (index < 0 || index >= int(m_emulatedDrives.size()))
        return nullptr;
    return m_emulatedDrives[size_t(index)];
}

bool DriveList::isEmulated()
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return m_emulated;
}

bool DriveList::usable()
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return m_usable;
}

std::string DriveList::error()
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return m_error;
}

std::vector<std::string> DriveList::skipped()
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return m_skipped;
}

char DriveList::letterOf(int index)
{
    return index >= 0 && index <= 'Z' - 'D' ? char('D' + index) : 0;
}

int DriveList::indexOfLetter(char letter)
{
    const char up = char(std::toupper(static_cast<unsigned char>(letter)));
    if (up < 'D' || up > 'Z')
        return -1;
    const int index = up - 'D';
    return index < instance().count() ? index : -1;
}

DriveList::ScsiAddress DriveList::addressOf(int index)
{
    return {index / 8, index % 8, 0};
}

int DriveList::indexOfAddress(int hostAdapter, int target, int lun)
{
    if (hostAdapter < 0 || target < 0 || target > 7 || lun != 0)
        return -1;
    const int index = hostAdapter * 8 + target;
    return index < instance().count() ? index : -1;
}

} // namespace platform::cdrom
