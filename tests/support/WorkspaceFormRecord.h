#pragma once

// A window's entry of a workspace file held in plain fields: what the
// workspace reader applies is kept, what its writer asks is answered from
// them. Tests write last workspaces with it; the fuzz targets read into it.

#include <cstdint>
#include <string>

#include "documents/IOTemplates.h"

struct WorkspaceFormRecord : IWorkspaceForm {
    std::string caption;
    int32_t left = 0, top = 0, width = 100, height = 100;
    uint16_t state = 0;
    bool visible = true;
    // Floating unless docked; a docked window's site has this size.
    bool docked = false;
    int32_t siteWidth = 0, siteHeight = 0;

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
    bool HasHostDockSite() const override { return docked; }
    int32_t HostDockSiteWidth() const override { return siteWidth; }
    int32_t HostDockSiteHeight() const override { return siteHeight; }
    void SetHostDockSiteSize(int32_t w, int32_t h) override { siteWidth = w, siteHeight = h; }
};
