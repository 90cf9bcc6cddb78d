#pragma once

#include "platform/cdrom/CdDrive.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform::cdrom {

// A real drive, /dev/srN: SCSI command blocks go through SG_IO, the
// system-device and MCI requests through the kernel's CD-ROM ioctls.
class RealDrive : public CdDrive {
public:
    explicit RealDrive(std::string devicePath);
    ~RealDrive() override;

    // /dev/sr0, /dev/sr1, ... in number order.
    static std::vector<std::string> findDevices();

    std::string vendor() const override;
    std::string product() const override;
    ScsiReply execute(const uint8_t *cdb, size_t cdbLength, Direction direction,
                      uint8_t *data, size_t length) override;

    bool trayOpen() override;
    bool discPresent() override;
    std::optional<TocData> readToc() override;
    bool readAudio(int32_t first, int32_t count, uint8_t *out) override;
    bool setMediumLock(bool lock) override;
    bool loadOrEject(bool load) override;
    bool playAudio(int32_t first, int32_t last) override;
    bool pauseAudio() override;
    bool resumeAudio() override;
    bool stopAudio() override;
    AudioState audioState() override;

private:
    std::string m_path;
    mutable std::mutex m_mutex;
    mutable int m_fd = -1;
    mutable std::string m_vendor, m_product;
    int fd() const;
    bool ioctlOk(unsigned long request, void *arg) const;
    bool ioctlOk(unsigned long request, unsigned long arg) const;
};

} // namespace platform::cdrom
