#pragma once

#include <string>

class DeviceLog;

// The designation of the dyno that recorded a binary run, from what its drum
// module recorded: the model text of the one drum that ran, or for a run on
// both drums the name of the two-drum dyno the pair makes up. Empty without
// drum records.
std::string DynoDesignation(const DeviceLog &log);

// The two-drum dyno of a pair of single-drum model texts: a pair of the
// maker's models that build one two-drum dyno gives its name; any other pair
// that holds a hub dyno's text gives "first-second"; else the first text.
std::string TwoDrumDesignation(const std::string &first, const std::string &second);
