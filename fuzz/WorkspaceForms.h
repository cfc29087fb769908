#pragma once

// Stand-ins for a window and a dock panel as the workspace reader and writer
// see them: what is read is kept, a window sits in a dock site of 50 x 50.

#include <cstdint>
#include <string>
#include <vector>

#include "documents/IOTemplates.h"
#include "tests/support/WorkspaceFormRecord.h"

namespace fuzz {

// Read into as the fuzz targets do: hidden until read, in a fixed site.
struct Form : WorkspaceFormRecord {
    Form()
    {
        visible = false;
        docked = true;
        siteWidth = siteHeight = 50;
    }
    void SetHostDockSiteSize(int32_t, int32_t) override {}
};

struct Panel : IWorkspacePanel {
    std::string name;
    size_t bytes = 0;
    int32_t width = 1, height = 1;
    std::string Name() const override { return name; }
    int32_t Left() const override { return 0; }
    int32_t Top() const override { return 0; }
    int32_t Width() const override { return width; }
    int32_t Height() const override { return height; }
    void SetLeft(int32_t) override {}
    void SetTop(int32_t) override {}
    void SetWidth(int32_t v) override { width = v; }
    void SetHeight(int32_t v) override { height = v; }
    std::vector<uint8_t> layout; // what a save writes
    std::vector<uint8_t> SaveDockLayout() const override { return layout; }
    void LoadDockLayout(const std::vector<uint8_t> &b) override { bytes += b.size(); }
};


} // namespace fuzz
