#pragma once

// Stand-ins for a window and a dock panel as the workspace reader and writer
// see them: what is read is kept, a window sits in a dock site of 50 x 50.

#include <cstdint>
#include <string>
#include <vector>

#include "documents/IOTemplates.h"

namespace fuzz {

struct Form : IWorkspaceForm {
    std::string caption;
    int32_t left = 0, top = 0, width = 100, height = 100;
    uint16_t state = 0;
    bool visible = false;
    std::string Caption() const override { return caption; }
    void SetCaption(const std::string &c) override { caption = c; }
    int32_t Left() const override { return left; }
    int32_t Top() const override { return top; }
    int32_t Width() const override { return width; }
    int32_t Height() const override { return height; }
    void SetLeft(int32_t v) override { left = v; }
    void SetTop(int32_t v) override { top = v; }
    void SetWidth(int32_t v) override { width = v; }
    void SetHeight(int32_t v) override { height = v; }
    uint16_t WindowState() const override { return state; }
    void SetWindowState(uint16_t s) override { state = s; }
    bool Visible() const override { return visible; }
    void SetVisible(bool v) override { visible = v; }
    bool HasHostDockSite() const override { return true; }
    int32_t HostDockSiteWidth() const override { return 50; }
    int32_t HostDockSiteHeight() const override { return 50; }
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
