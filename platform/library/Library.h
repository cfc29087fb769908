#pragma once

#include <cstdint>
#include <filesystem>

// Dynamic libraries in the Windows shape the language component uses, over
// dlopen. A module is a loaded shared object together with a copy of its
// string table (converted to code page 1252), so texts stay valid and
// readable without touching the library's memory.
struct LibraryModule;
using HMODULE = LibraryModule *;

// Loads a shared object. Refused (null, with the reason traced) when the
// file is not a regular file, is owned by neither the user nor root, is
// writable by others, fails the check of its bytes (LibraryImage.h: a
// damaged header, segment, dynamic section, symbol, version or relocation
// table that would make the loader fault, abort or loop, or a malformed
// string table), or does not load. The texts are those of the checked bytes.
// A library without a string table loads with no texts.
HMODULE LoadLibrary(const std::filesystem::path &path);

// The address of an exported symbol, or null.
void *GetProcAddress(HMODULE module, const char *name);

// Unloads the library and frees the module; false for a null module or when
// the library does not unload (the module then stays valid and loaded).
bool FreeLibrary(HMODULE module);

// Copies text `id` of the module's string table into `buffer`, cut to
// bufferMax - 1 bytes and zero-terminated; answers the length, 0 when the
// table has no such text. A null module stands for the program's own string
// resources, which hold no texts. Safe on any thread while the module lives.
int LoadString(HMODULE module, uint32_t id, char *buffer, int bufferMax);
