/*
 * Answers registry-style queries from a key list that build() makes afresh from the drive table on
 * each call, so no state is kept here and a later call sees later drive changes. A reader
 * typically lists the ids under "Config Manager\Enum" with subkeys(), reads "HardWareKey" of an id
 * with value(), then looks under "Enum\" plus that text for the class and letter. Full paths are
 * stored flat, and parent keys exist just as prefixes of them.
 */
#include "platform/drives/Registry95.h"

#include "platform/base/Text.h"
#include "platform/cdrom/DriveList.h"

#include <map>

namespace platform::registry {

namespace {

struct Key {
    std::string path;   // full path below its root
    std::vector<std::pair<std::string, std::string>> values;
};

std::string blankless(std::string text)
{
    text = trim(text);
    for (char &c : text)
        if (c == ' ')
            c = '_';
    return text;
}

// The keys as the Config Manager would list them: a few other devices around
// every SCSI CD-ROM drive, so a reader has to pick the right ones.
std::vector<std::pair<Root, Key>> build()
{
    std::vector<std::pair<Root, Key>> keys;
    auto add = [&](Root root, std::string path, std::vector<std::pair<std::string, std::string>> values) {
        keys.push_back({root, Key{std::move(path), std::move(values)}});
    };
    add(Root::DynData, "Config Manager\\Enum\\C1A2B000", {{"HardWareKey", "ROOT\\*PNP0C01\\0000"}});
    add(Root::LocalMachine, "Enum\\ROOT\\*PNP0C01\\0000", {{"Class", "System"}, {"DeviceDesc", "System board"}});
    // This device has no matching "Enum\" key under LocalMachine, so following its hardware key
    // ends in nullopt from value().
    add(Root::DynData, "Config Manager\\Enum\\C1A2B010", {{"HardWareKey", "ESDI\\GENERIC_IDE__DISK_TYPE47_\\MF&CHILD0000&PCI&VEN_8086&DEV_7010"}});
    auto &list = cdrom::DriveList::instance();
    for (int i = 0; i < list.count(); ++i) {
        auto drive = list.drive(i);
        const char letter = cdrom::DriveList::letterOf(i);
        // Skipped slots leave gaps in the ids below, since those are formed from the slot index.
        if (!drive || !letter)
            continue;
        const auto a = cdrom::DriveList::addressOf(i);
        const std::string vendor = trim(drive->vendor()), product = trim(drive->product());
        // Must match the LocalMachine path exactly, as this text is the link between the two keys.
        // "CD ROM" becomes "CD_ROM" here, while DeviceDesc keeps its blanks.
        const std::string hardware = "SCSI\\" + blankless(vendor) + "_" + blankless(product) + "\\HA"
                                     + std::to_string(a.hostAdapter) + "TID" + std::to_string(a.target)
                                     + "LUN" + std::to_string(a.lun);
        char id[16];
        // Slot 10 gives "C1A2C00A".
        std::snprintf(id, sizeof id, "C1A2C%03X", i);
        add(Root::DynData, std::string("Config Manager\\Enum\\") + id, {{"HardWareKey", hardware}});
        add(Root::LocalMachine, "Enum\\" + hardware,
            {{"Class", "CDROM"},
             {"DeviceDesc", vendor + " " + product},
             {"SCSILUN", std::to_string(a.lun)},
             {"SCSITargetID", std::to_string(a.target)},
             {"CurrentDriveLetterAssignment", std::string(1, letter)}});
    }
    return keys;
}

} // namespace

std::vector<std::string> subkeys(Root root, const std::string &key)
{
    std::vector<std::string> out;
    // The trailing backslash keeps "Enum\SCSI" from matching a sibling such as "Enum\SCSI2", and
    // keeps a key from being its own child.
    const std::string prefix = toLowerAscii(key) + "\\";
    for (const auto &[r, k] : build()) {
        if (r != root)
            continue;
        const std::string path = toLowerAscii(k.path);
        if (path.rfind(prefix, 0) != 0)
            continue;
        std::string rest = k.path.substr(prefix.size());
        // Cuts to one level: for the key "Enum", "ROOT\*PNP0C01\0000" yields "ROOT".
        rest = rest.substr(0, rest.find('\\'));
        // Two SCSI drives both yield "SCSI" under "Enum"; the name is listed once, where it first
        // appeared.
        bool known = false;
        for (const auto &o : out)
            known = known || equalsNoCase(o, rest);
        if (!known)
            out.push_back(rest);
    }
    return out;
}

bool keyExists(Root root, const std::string &key)
{
    // A parent such as "Enum\ROOT" has no entry of its own and counts as existing because a stored
    // path lies below it.
    for (const auto &[r, k] : build())
        if (r == root && (equalsNoCase(k.path, key) || toLowerAscii(k.path).rfind(toLowerAscii(key) + "\\", 0) == 0))
            return true;
    return false;
}

std::optional<std::string> value(Root root, const std::string &key, const std::string &name)
{
    for (const auto &[r, k] : build())
        if (r == root && equalsNoCase(k.path, key))
            for (const auto &[n, v] : k.values)
                if (equalsNoCase(n, name))
                    return v;
    return std::nullopt;
}

} // namespace platform::registry
