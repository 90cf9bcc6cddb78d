#include "platform/cdrom/DriveList.h"

#include "platform/cdrom/EmulatedDrive.h"
#include "platform/cdrom/RealDrive.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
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

// The list's drive lines, each with its line number in the file. A line
// of blanks of any kind (a form feed, a stray CR) is blank: it holds no word.
bool readLines(const std::string &path, std::vector<std::string> &lines, std::vector<int> *numbers = nullptr)
{
    std::string text, error;
    if (!readRegularFile(path, text, error))
        return false;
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

// A relative .cue path is taken from the list file's folder.
fs::path cueOf(const std::string &word, const std::string &listPath)
{
    fs::path p = word;
    return p.is_relative() ? fs::path(listPath).parent_path() / p : p;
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
    if (!readLines(path, m_lines, &numbers)) {
        m_usable = false;
        m_error = "cannot read the drive list " + path;
        return;
    }
    // One line that cannot be taken costs that line alone.
    for (size_t i = 0; i < m_lines.size(); ++i) {
        try {
            auto words = splitQuotedWords(m_lines[i]);
            std::shared_ptr<DiscImage> disc;
            if (words[0] != "-")
                disc = DiscImage::load(cueOf(words[0], path));
            auto options = DriveOptions::parse({words.begin() + 1, words.end()});
            auto drive = std::make_shared<EmulatedDrive>(std::move(disc), std::move(options));
            m_emulatedDrives.push_back(drive);
            m_drives.push_back(drive);
            m_driveLines.push_back(i);
        } catch (const std::exception &e) {
            m_skipped.push_back(path + ":" + std::to_string(numbers[i]) + ": " + e.what());
        }
    }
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
            auto words = splitQuotedWords(lines[i]);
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
