#pragma once

#include "encoder/library/QuillonEnc.h"

#include <filesystem>
#include <string>

namespace encoder {

// QuillonEnc.dll loaded by absolute path and bound by name. When loading or
// binding fails, loaded() is false, error() says why, and no function may
// be called.
class QuillonLibrary {
public:
    explicit QuillonLibrary(const std::filesystem::path &path);
    ~QuillonLibrary();
    QuillonLibrary(const QuillonLibrary &) = delete;
    QuillonLibrary &operator=(const QuillonLibrary &) = delete;

    bool loaded() const { return m_module && m_error.empty(); }
    const std::string &error() const { return m_error; }

    decltype(&_Quillon_Initialize) initialize = nullptr;
    decltype(&_Quillon_GetNumFlavors) getNumFlavors = nullptr;
    decltype(&_Quillon_GetFlavorName) getFlavorName = nullptr;
    decltype(&_Quillon_Terminate) terminate = nullptr;
    decltype(&_Quillon_GetError) getError = nullptr;
    decltype(&_Quillon_EncodeFile2) encodeFile2 = nullptr;

private:
    void *m_module = nullptr;
    std::string m_error;
};

} // namespace encoder
