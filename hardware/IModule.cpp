/*
 * Answers QueryInterface for reference-counted objects: QueryUnknown accepts only the identifier
 * that IID_IUnknown builds once, and the reference it hands out must be released by the caller.
 */
#include "hardware/IModule.h"

#include "core/KVGUID.h"

const KVGUID &IID_IUnknown()
{
    static const KVGUID iid = [] {
        KVGUID g;
        // Data1 0, Data2 0, Data3 0, Data4 C0 00 00 00 00 00 00 46.
        g.SetWords(0x00000000u, 0x00000000u, 0x000000C0u, 0x46000000u);
        return g;
    }();
    return iid;
}

uint16_t QueryUnknown(IUnknown *self, const KVGUID &iid, void **object)
{
    if (!object)
        return 64;
    *object = nullptr;
    if (!self || iid != IID_IUnknown())
        return 1;
    self->AddRef();
    *object = self;
    return 0;
}
