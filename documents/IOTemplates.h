#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/KVGUID.h"
#include "documents/IOBase.h"

// A window as the workspace reader and writer sees it: its caption, bounds,
// state and visibility, and the dock site that holds it. Implemented by the
// windows' layer; texts are code page 1252.
class IWorkspaceForm {
public:
    virtual ~IWorkspaceForm() = default;

    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string &caption) = 0;
    virtual int32_t Left() const = 0;
    virtual int32_t Top() const = 0;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void SetLeft(int32_t left) = 0;
    virtual void SetTop(int32_t top) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual void SetHeight(int32_t height) = 0;
    // 0 normal, 1 minimised, 2 maximised.
    virtual uint16_t WindowState() const = 0;
    virtual void SetWindowState(uint16_t state) = 0;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    // The docking container holding the window, if any.
    virtual bool HasHostDockSite() const = 0;
    virtual int32_t HostDockSiteWidth() const = 0;
    virtual int32_t HostDockSiteHeight() const = 0;
    virtual void SetHostDockSiteSize(int32_t width, int32_t height) = 0;
};

// A dock panel as the workspace sees it: its name, bounds and docking layout.
class IWorkspacePanel {
public:
    virtual ~IWorkspacePanel() = default;

    virtual std::string Name() const = 0;
    virtual int32_t Left() const = 0;
    virtual int32_t Top() const = 0;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void SetLeft(int32_t left) = 0;
    virtual void SetTop(int32_t top) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual void SetHeight(int32_t height) = 0;
    // The docking layout's bytes; a panel without a dock manager gives none.
    virtual std::vector<uint8_t> SaveDockLayout() const = 0;
    // Hands the bytes to the dock manager, which keeps its docking when they
    // do not parse.
    virtual void LoadDockLayout(const std::vector<uint8_t> &bytes) = 0;
};

// Reader and writer of workspace documents (".kvwksp"): one element per
// window and dock panel, the gauge views' entries, the window in front, the
// tab order, the screen size and the main window's normal bounds. Window
// positions are scaled by the ratio of the main window's size now to its size
// when saved. One object serves one save or one load, on the user-interface
// thread.
class IOTemplates : public IOBase {
public:
    static constexpr const char *kMainWindowGUID = "658D7A0A702B0F498A0B2DECCD75B6C0";
    static constexpr const char *kGaugeViewGUID = "9D9FE34FB8C47B4B92A7EDCDF311BBDA";
    // The main window's stored name (code page 1252).
    static constexpr const char *kMainWindowName = "Velmora\xAE: Halvexor";
    // A window's name is a view caption the program makes or a layout name:
    // never longer than a file name.
    static constexpr size_t kMaxWindowNameLength = 255;

    IOTemplates();
    ~IOTemplates() override;

    // Appends a "Window" element for the form; answers its index.
    int AddWindow(IWorkspaceForm &form, const KVGUID &guid, const std::string &tabset);
    // Applies the "Window" element at index to the form and gives its
    // "Tabset". Every error ends it silently, what was applied staying.
    void ReadWindow(int index, IWorkspaceForm &form, std::string &tabset);
    // The indexes of the windows of one type, in document order; for the
    // gauge view, 0 .. the number of "GaugeTemplates" items - 1. Any error
    // answers 0 and no indexes.
    int FindWindows(const KVGUID &guid, std::vector<int> &indexes);
    // Appends a "Panel" element with the panel's name, bounds and layout.
    // Document errors throw EXMLError.
    void AddPanel(IWorkspacePanel &panel, bool scramble);
    // Loads the panel's layout from every "Panel" of its name whose checksum
    // matches (the last one decides). Document errors throw EXMLError.
    void ReadPanelData(IWorkspacePanel &panel);
    // The same, then sets the panel's bounds from every item of its name.
    void ReadPanel(IWorkspacePanel &panel);
    int AddGaugeTemplate(const std::string &name);
    // The workspace name the "GaugeTemplates" item at index holds; empty on
    // any error.
    std::string GetGaugeTemplate(int index);
    void SetFormInFront(const std::string &text);
    std::string GetFormInFront();
    void SetTabSetOrder(const std::string &text);
    // The empty text on any error.
    std::string GetTabSetOrder();
    void SetScreenResolution(int32_t x, int32_t y);
    // current / the saved "ScreenResolution", kept for ReadWindow; 1.0 (and
    // the factor unchanged) when the saved value is absent, not a number or 0.
    float GetScaleX(int32_t current);
    float GetScaleY(int32_t current);
    void SetNonMaximizedMain(int32_t width, int32_t height, int32_t top, int32_t left);

    // Reads every value a load of the workspace uses, changing nothing: 0
    // when all of them convert, no window's name is longer than
    // kMaxWindowNameLength and every panel layout matches its checksum; 514
    // otherwise, with what failed in `problem`. A loader that checks first
    // never applies half a workspace.
    uint16_t Validate(std::string &problem);

    float ScaleX = 1.0f;
    float ScaleY = 1.0f;

private:
    // The panel items of the panel's name that passed their checksum are
    // loaded into it; answers how many items bore the name.
    void ApplyPanelData(IWorkspacePanel &panel);
};
