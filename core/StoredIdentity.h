#pragma once

#include "core/KVGUID.h"

class ByteReader;

// Reads the 56-byte stored form of an identifier from a file record. A stored
// text that is neither empty nor 32 characters (a foreign or damaged file) is
// not trusted: the identifier is rebuilt from its 16 raw bytes, or left null
// when those and the set flag are zero. False only when fewer than 56 bytes
// remain; the reader then stays where it was.
bool ReadStoredGUID(ByteReader &in, KVGUID &out);

class ChannelID;

// Reads the 72-byte stored form of a channel identity, its source through
// ReadStoredGUID. False only when fewer than 72 bytes remain.
bool ReadStoredChannelID(ByteReader &in, ChannelID &out);
