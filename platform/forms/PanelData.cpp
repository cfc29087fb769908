/*
 * Saves and restores which forms are docked in a panel, with their order, visibility and sizes, as
 * a small binary block. Forms are stored by object name, and the caller's resolve function turns
 * names back into forms. Loading checks the whole block before it touches the panel, so a refused
 * block changes nothing.
 */
#include "platform/forms/PanelData.h"

#include <algorithm>
#include <string>

#include "platform/bytes/Bytes.h"
#include "platform/forms/TForm.h"
#include "platform/forms/TPanel.h"

namespace {

constexpr char kMagic[4] = {'H', 'X', 'P', 'D'};
constexpr uint16_t kVersion = 1;
constexpr size_t kMaxName = 255;
constexpr int32_t kMaxZoneSize = 1000000;

struct Entry {
    QString name;
    bool shown = false;
    int32_t size = 0;
};

} // namespace

std::vector<uint8_t> SavePanelData(const TPanel &panel)
{
    std::vector<std::pair<QByteArray, std::pair<bool, int32_t>>> entries;
    // Sizes are indexed by dock client, not by saved entry, so they are looked up with i even
    // after clients were skipped.
    const std::vector<int> sizes = panel.ClientSizes();
    for (int i = 0; i < panel.DockClientCount(); ++i) {
        const TForm *form = panel.DockClients(i);
        if (!form)
            continue;
        QByteArray name = form->objectName().toLatin1();
        if (name.isEmpty() || static_cast<size_t>(name.size()) > kMaxName)
            continue; // a form without a usable name cannot be found again
        const int32_t size = i < static_cast<int>(sizes.size()) ? std::clamp(sizes[static_cast<size_t>(i)], 0, kMaxZoneSize) : 0;
        entries.push_back({name, {form->Visible(), size}});
    }
    ByteWriter out;
    out.Bytes(kMagic, sizeof kMagic);
    out.U16(kVersion);
    out.U16(static_cast<uint16_t>(entries.size()));
    // An entry is a 16-bit name length, the name, a shown byte and a 32-bit size: "Map" takes 2 +
    // 3 + 1 + 4 = 10 bytes. LoadPanelData reads the same order.
    for (const auto &[name, state] : entries) {
        out.U16(static_cast<uint16_t>(name.size()));
        out.Bytes(name.constData(), static_cast<size_t>(name.size()));
        out.U8(state.first ? 1 : 0);
        out.I32(state.second);
    }
    return out.Take();
}

bool LoadPanelData(TPanel &panel, const std::vector<uint8_t> &data,
                   const std::function<TForm *(const QString &name)> &resolve)
{
    ByteReader in(data);
    char magic[4] = {};
    if (!in.Bytes(magic, sizeof magic) || std::string(magic, 4) != std::string(kMagic, 4))
        return false;
    if (in.U16() != kVersion || !in.Ok())
        return false;
    const uint16_t count = in.U16();
    // Each entry takes at least 8 bytes: refuse a count the bytes cannot hold.
    if (!in.Ok() || static_cast<size_t>(count) * 8 > in.Remaining())
        return false;
    std::vector<Entry> entries;
    entries.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t length = in.U16();
        if (!in.Ok() || length == 0 || length > kMaxName || !in.Has(length))
            return false;
        const std::string name = in.String(length);
        const uint8_t shown = in.U8();
        const int32_t size = in.I32();
        if (!in.Ok() || shown > 1 || size < 0 || size > kMaxZoneSize)
            return false;
        entries.push_back({QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), shown != 0, size});
    }
    // Left-over bytes mean the block is not what the count promised.
    if (in.Remaining() != 0)
        return false;

    std::vector<int> sizes;
    for (const Entry &entry : entries) {
        TForm *form = resolve ? resolve(entry.name) : nullptr;
        if (!form)
            continue;
        // The number of sizes so far is also the next dock position, so skipped entries leave no
        // gap. A form already in its place is not docked again.
        if (form->HostPanel() != &panel || panel.IndexOfClient(form) != static_cast<int>(sizes.size()))
            if (!form->ManualDock(&panel, static_cast<int>(sizes.size())))
                continue;
        form->setVisible(entry.shown);
        // Added only for a placed form, which keeps each size at the index of its client.
        sizes.push_back(entry.size);
    }
    panel.SetClientSizes(sizes);
    return true;
}
