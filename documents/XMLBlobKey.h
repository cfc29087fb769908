#pragma once

#include "core/ObfuscationConstants.h"

namespace obfuscation {

// The scrambler key of every byte blob ("BinaryData") of every XML document
// kind, for scrambling and unscrambling alike. A file-format constant like the
// container keys: obfuscation, not security, and never a setting, or files
// would stop reading between installations.
inline constexpr ObfuscationKey kObfuscationKeyXmlBlob = {'K', 'V', 'X', 'M', 'L', 'B', 'L', 'B'};

} // namespace obfuscation
