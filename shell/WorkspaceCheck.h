#pragma once

// What the main window checks of a workspace before it applies anything of
// it, beyond what the document layer reads (every value it uses converts):
// that the document holds only what a save of this program writes. A byte
// flipped in a file that still parses turned an element, a number or a text
// into something no save writes, and the load took it without a word.
// And how a refused file is kept aside, so that nothing saved in its place
// later loses it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class IOTemplates;

// True when the loaded document has the shape of the workspace schema (an
// XML declaration and "FileRoot", each element with only its own children,
// once each but for the root's lists, text only in simple values, no raw
// control character) and its values are ones a save writes: windows of the
// kinds given (GUID texts), the main window's entry at most once under its
// fixed name, tab sets that exist, window states 0 to 2, places and sizes
// within X11's 16-bit coordinates, a saved screen size of at least 16
// pixels, panels of the names given, the tab order as lines ended by CR LF,
// and gauge layout names the predicate accepts (code page 1252). Otherwise
// false with the reason (in words for the user) in `problem`. Changes nothing.
bool CheckWorkspaceDocument(IOTemplates &document, const std::vector<std::string> &windowKinds,
                            const std::vector<std::string> &panelNames,
                            const std::function<bool(const std::string &)> &layoutNameAccepted, std::string &problem);

// Renames a refused file beside itself to "<name>.refused-<yyyyMMdd-HHmmss>"
// of the local time (with "-2", "-3" ... added when that name is taken):
// `aside` gets the new path. False with the reason in `why` when it cannot;
// the file then stays as it was.
bool KeepRefusedFile(const std::filesystem::path &file, std::filesystem::path &aside, std::string &why);
