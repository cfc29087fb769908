// A workspace file (".kvwksp") loaded as the main window loads one: the
// version, the whole-document check, then every read the loader makes,
// applied to stand-ins for the windows and dock panels.

#include <string>
#include <vector>

#include "documents/IOTemplates.h"
#include "documents/XMLErrors.h"
#include "fuzz/FuzzSupport.h"

namespace {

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
    std::vector<uint8_t> SaveDockLayout() const override { return {}; }
    void LoadDockLayout(const std::vector<uint8_t> &b) override { bytes += b.size(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto path = fuzz::ScratchFile("input.kvwksp");
    fuzz::WriteFile(path, {data, size});
    IOTemplates reader;
    reader.SetFileName(path);
    if (reader.Load() != 0)
        return 0;
    std::string problem;
    if (reader.Validate(problem) != 0)
        return 0;
    // A document that passed the check must read without a document error.
    volatile size_t sink = 0;
    reader.GetScaleX(1920);
    reader.GetScaleY(1080);
    for (const char *guid : {IOTemplates::kMainWindowGUID, IOTemplates::kGaugeViewGUID,
                             "34AC6B9FCF77C343B743F0F63F1CB2D2", "E786340696AA584EBE33EC78BA471FE3"}) {
        KVGUID id;
        id.SetText(guid);
        std::vector<int> indexes;
        reader.FindWindows(id, indexes);
        for (int i : indexes) {
            Form form;
            std::string tabset;
            reader.ReadWindow(i, form, tabset);
            sink = sink + form.caption.size() + tabset.size() + static_cast<size_t>(form.left & 0xFF);
            sink = sink + reader.GetGaugeTemplate(i).size();
        }
    }
    for (const char *name : {"LeftPanel", "RightPanel", "TopPanel", "BottomMainPanel", "BottomPanel"}) {
        Panel panel;
        panel.name = name;
        reader.ReadPanel(panel);
        reader.ReadPanelData(panel);
        sink = sink + panel.bytes;
    }
    sink = sink + reader.GetTabSetOrder().size() + reader.GetFormInFront().size();
    return 0;
}
