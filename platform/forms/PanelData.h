#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

class TForm;
class TPanel;

// A dock site's docking layout as bytes ("PanelData" in workspaces): which
// forms it holds, in order, whether each is shown and the size of its zone.
// Our own format, little-endian:
//   "HXPD", u16 version (1), u16 count, then per form: u16 name length
//   (1 to 255), the name (the form's object name, Latin-1), u8 shown,
//   i32 zone size (0 to 1,000,000).
// Nothing may follow the last form.
std::vector<uint8_t> SavePanelData(const TPanel &panel);

// Restores a layout saved by SavePanelData: each named form that `resolve`
// finds is docked into the panel in the saved order, shown or hidden as saved,
// and the zone sizes are applied. The bytes are checked whole before anything
// moves: a layout that does not parse (wrong magic or version, a count or
// length beyond the bytes, trailing bytes) changes nothing and answers false.
bool LoadPanelData(TPanel &panel, const std::vector<uint8_t> &data,
                   const std::function<TForm *(const QString &name)> &resolve);
