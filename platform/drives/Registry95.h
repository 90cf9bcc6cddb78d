#pragma once

// The part of the Windows 95 registry that maps SCSI CD-ROM drives to their
// letters, derived from the drive table: under the dynamic-data root one
// "Config Manager\Enum\<id>" key per device with its "HardWareKey"; under
// the local-machine root "Enum\<hardware key>" with "Class", "DeviceDesc",
// "SCSILUN", "SCSITargetID" and "CurrentDriveLetterAssignment". Read-only;
// key and value names compare without regard to case.

#include <optional>
#include <string>
#include <vector>

namespace platform::registry {

enum class Root { DynData, LocalMachine };

// Names of the subkeys of a key, in their order; empty for a missing key.
std::vector<std::string> subkeys(Root root, const std::string &key);
bool keyExists(Root root, const std::string &key);
std::optional<std::string> value(Root root, const std::string &key, const std::string &name);

} // namespace platform::registry
