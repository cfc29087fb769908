#pragma once

#include <filesystem>

// A save goes through a temporary file beside its target, named after the
// target with a dot and six random letters and digits ("s.usr.sWnGYX"), that
// is renamed over the target when it is whole. A kill at the moment of that
// rename leaves the temporary file behind (the target is whole); the next
// save of the same target, or the start for the settings files, removes such
// leftovers. A name counts only with both capitals and small letters among
// its six characters, as the random ones nearly always have, so a user's
// "run.kvl.backup" is never taken for one. The number of files removed.
int RemoveSaveLeftovers(const std::filesystem::path &target);
