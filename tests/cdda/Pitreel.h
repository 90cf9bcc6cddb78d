#pragma once

// PITREEL.DLL loaded from a program folder by name, with every export bound,
// as Tunemill's CD reader binds it; and a fixture with emulated drives.

#include "cdda/MMCDATyp.h"
#include "platform/cdrom/DriveList.h"
#include "platform/cdrom/EmulatedDrive.h"
#include "tests/support/Discs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// True when the buffer starts with exactly these bytes.
inline bool startsWith(const std::vector<uint8_t> &buffer, const std::string &bytes)
{
    return buffer.size() >= bytes.size() && std::memcmp(buffer.data(), bytes.data(), bytes.size()) == 0;
}

struct Pitreel {
#define PITREEL_MEMBER(ret, name, args) name##_t name = nullptr;
    CDDA_EXPORTS(PITREEL_MEMBER)
#undef PITREEL_MEMBER
    void *module = nullptr;

    explicit Pitreel(const std::filesystem::path &folder = testsupport::stagedProgramFolder())
    {
        module = ::dlopen((folder / "PITREEL.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            throw std::runtime_error(std::string("cannot load PITREEL.DLL: ") + ::dlerror());
#define PITREEL_BIND(ret, name, args)                                                 \
    name = reinterpret_cast<name##_t>(::dlsym(module, #name));                        \
    if (!name)                                                                        \
        throw std::runtime_error("PITREEL.DLL lacks " #name);
        CDDA_EXPORTS(PITREEL_BIND)
#undef PITREEL_BIND
    }
    ~Pitreel() { ::dlclose(module); }

    std::string errorText(int32_t code)
    {
        char text[256];
        cdda_GetErrorText(code, text, 255);
        return text;
    }
};

// Emulated drives over fresh disc images, and Pitreel in ASPI mode on them.
class PitreelFixture : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::DriveListFile> list;
    std::unique_ptr<Pitreel> lib;
    TCDDAHandle handle = 0;

    // Makes the image "<name>.cue" with mkdisc's arguments.
    std::filesystem::path disc(const std::string &name, const std::string &args)
    {
        return testsupport::makeDisc(dir / name, args);
    }
    void drives(const std::vector<std::string> &lines)
    {
        list.reset();  // restores the variable before the new list sets it
        list = std::make_unique<testsupport::DriveListFile>(lines);
        platform::cdrom::DriveList::instance().reset();
    }
    // Loads Pitreel and starts a handle; returns the Tag.
    int32_t start(bool win32Mode = false)
    {
        if (!lib)
            lib = std::make_unique<Pitreel>();
        int32_t tag = cdda::InterfaceTag;
        handle = lib->cdda_Init(&tag, &win32Mode);
        return tag;
    }
    // One drive with `discArgs`, Pitreel started, device 0 selected.
    void oneDrive(const std::string &discArgs, const std::string &options = "")
    {
        cue = disc("disc", discArgs);
        drives({testsupport::driveLine(cue, options)});
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(lib->cdda_SetDeviceID(handle, 0), 0);
    }
    std::shared_ptr<platform::cdrom::EmulatedDrive> drive(int i = 0)
    {
        return platform::cdrom::DriveList::instance().emulated(i);
    }
    // Frames of the image as the BIN holds them.
    std::string image(int32_t first, int32_t count)
    {
        auto d = platform::cdrom::DiscImage::load(cue);
        std::string bytes(size_t(count) * 2352, '\0');
        d->read(first, count, reinterpret_cast<uint8_t *>(bytes.data()));
        return bytes;
    }
    void TearDown() override
    {
        if (handle && lib)
            lib->cdda_Done(&handle);
    }
    std::filesystem::path cue;
};
