/*
 * Holds the one program-wide skin object and the file check behind LoadSkin. SetSkin destroys the
 * object held before, so pointers from GetSkin end there.
 */
#include "platform/skin/SkinObject.h"

#include <system_error>

namespace {

std::unique_ptr<SkinObject> &Holder()
{
    static std::unique_ptr<SkinObject> holder;
    return holder;
}

} // namespace

bool SkinObject::LoadSkin(const std::filesystem::path &file)
{
    std::error_code ec;
    m_file = file;
    m_loaded = std::filesystem::is_regular_file(file, ec);
    // A failed load also ends an applied skin, so applied never holds without loaded.
    if (!m_loaded)
        m_applied = false;
    return m_loaded;
}

int32_t SkinObject::SkinKind(const void *window) const
{
    auto it = m_kinds.find(window);
    return it == m_kinds.end() ? -1 : it->second;
}

SkinObject *GetSkin() { return Holder().get(); }

void SetSkin(std::unique_ptr<SkinObject> skin) { Holder() = std::move(skin); }
