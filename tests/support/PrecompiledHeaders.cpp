// No code: the target this belongs to only makes the precompiled header the
// test executables share (see tests/CMakeLists.txt).
