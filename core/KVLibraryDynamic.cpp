/*
 * Loads a shared object, hands its PostAttach the information block, and calls PreDetach before
 * freeing it. A non-null module handle marks the loaded state, in which both export pointers are
 * set as well.
 */
#include "core/KVLibraryDynamic.h"

#include <exception>

#include "platform/trace/Trace.h"

// The base class declares IsLoaded and Unload pure, so unloading has to happen here, before its
// destructor runs.
KVLibraryDynamic::~KVLibraryDynamic()
{
    if (IsLoaded())
        Unload();
}

bool KVLibraryDynamic::Load(const std::filesystem::path &path)
{
    if (IsLoaded())
        return false;
    // Set before the attempt, so after a failed load GetPath names the file that was tried.
    m_path = path;
    try {
        m_module = LoadLibrary(path);
    } catch (const std::exception &) {
        m_module = nullptr;
    }
    if (!m_module)
        return false;
    m_postAttach = reinterpret_cast<PostAttachFn>(GetProcAddress(m_module, "PostAttach"));
    m_preDetach = reinterpret_cast<PreDetachFn>(GetProcAddress(m_module, "PreDetach"));
    if (!m_postAttach || !m_preDetach) {
        Trace("KVLibraryDynamic::Load: " + path.string() + " lacks PostAttach or PreDetach");
        FreeLibrary(m_module);
        m_module = nullptr;
        m_postAttach = nullptr;
        m_preDetach = nullptr;
        return false;
    }
    m_postAttach(GetInformationBlock().data());
    return true;
}

bool KVLibraryDynamic::Unload()
{
    if (!IsLoaded())
        return false;
    m_preDetach();
    if (!FreeLibrary(m_module))
        return false;
    m_module = nullptr;
    m_postAttach = nullptr;
    m_preDetach = nullptr;
    return true;
}
