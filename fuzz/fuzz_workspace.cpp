// A workspace file (".kvwksp") loaded as the main window loads one: the
// version, the whole-document check, then every read the loader makes,
// applied to stand-ins for the windows and dock panels.

#include <string>
#include <vector>

#include "documents/IOTemplates.h"
#include "documents/XMLErrors.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/WorkspaceForms.h"

using fuzz::Form;
using fuzz::Panel;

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
