/*
 * Loads a library and binds its functions by name, keeping the first failure as the error text.
 * The bound pointers must not be used after this object is destroyed, since that closes the
 * library.
 */
#include "encoder/service/QuillonLibrary.h"

#include <dlfcn.h>

namespace encoder {

QuillonLibrary::QuillonLibrary(const std::filesystem::path &path)
{
    // RTLD_NOW makes an unresolved function fail here, not at a later call.
    m_module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        m_error = "Unable to load DLL";
        return;
    }
    auto bind = [&](auto &function, const char *name, const char *missing) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(m_module, name));
        // Later misses leave the first message standing.
        if (!function && m_error.empty())
            m_error = missing;
    };
    bind(initialize, "_Quillon_Initialize", "Initialize not found");
    bind(getNumFlavors, "_Quillon_GetNumFlavors", "GetNumFlavors not found");
    bind(getFlavorName, "_Quillon_GetFlavorName", "GetFlavorName not found");
    bind(terminate, "_Quillon_Terminate", "Terminate not found");
    bind(getError, "_Quillon_GetError", "GetError not found");
    bind(encodeFile2, "_Quillon_EncodeFile2", "EncodeFile2 not found");
}

QuillonLibrary::~QuillonLibrary()
{
    if (m_module)
        ::dlclose(m_module);
}

} // namespace encoder
