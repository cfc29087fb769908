// The two entry points every language library exports. These libraries keep
// no state: the texts are in the exported table.
#include <cstdint>

#include "platform/library/StringTable.h"

HXR_LANGUAGE_EXPORT void PostAttach(uint8_t *informationBlock) {}

HXR_LANGUAGE_EXPORT void PreDetach() {}
