// The configuration procedure of the tuning module around TFormConfigKR5.
#include <filesystem>
#include <memory>
#include <optional>

#include <QFileDialog>
#include <QStringList>

#include "core/AppMessages.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5MapPositions.h"
#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/KR5Configuration.h"
#include "fuelmodule/ui/TFormConfigKR5.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"

using namespace kr5config;

namespace {

// The questions of the map adaptation in message boxes and the save dialog.
class MapQuestions : public IMapPositionPrompt {
public:
    bool AskYesNo(const std::string &text, const std::string &caption) override
    {
        return MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONWARNING) == IDYES;
    }

    // The first argument is not used. A cancelled dialog gives an empty name, which is answered as
    // no path.
    std::optional<std::filesystem::path> ChooseSavePath(const std::string &, const std::string &filter) override
    {
        // "Text (*.x)|*.x" as the Qt dialog takes it: "Text (*.x)".
        const QStringList parts = FromCp1252(filter).split(QLatin1Char('|'));
        const QString name = GetSaveFileName(nullptr, QStringLiteral("Save Map"), QString(), parts.value(0));
        if (name.isEmpty())
            return std::nullopt;
        return std::filesystem::path(name.toStdString());
    }
};

// Sends both flags as 1 or 0, the looptrim state first and the rewritten map second. Without a
// core, its lock or a message handler nothing is posted.
void PostLooptrimSwitched(bool looptrimNow, bool mapRewritten)
{
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "ShowConfig");
    if (!guard)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_LOOPTRIM_SWITCHED, looptrimNow ? 1 : 0, mapRewritten ? 1 : 0);
}

void ErrorBox(const char *text) { MessageBox(nullptr, text, kErrorCaption, MB_OK | MB_ICONERROR); }

} // namespace

// Answers 0 on every path, so failures reach the user through the message boxes and not the
// caller.
uint16_t ConfigureKR5TuningModule(DeviceBaseKR5 &device)
{
    // Built before the device is checked because the records are read straight into its Model; it
    // is shown only once they have arrived.
    auto form = std::make_unique<TFormConfigKR5>();
    if (!device.IsConnected() || !device.IsVerified()) {
        ErrorBox(kNotFound);
        return 0;
    }
    const ReadResult read = ReadRecords(device, form->Model.records);
    if (read.status != 0) {
        ErrorBox(read.message);
        return 0;
    }
    // Taken before the dialog opens, because the form works on these same records and the old
    // state could not be told from them afterwards. The mask leaves the other bits of byte 4 out
    // of the comparison.
    const bool looptrimBefore = ((*form->Model.records.option)[4] & kLooptrimBit) != 0;
    if (form->ShowModal() != mrOk)
        return 0;
    MapQuestions questions;
    const Outcome outcome = WriteConfiguration(device, form->Model, looptrimBefore, questions);
    form.reset();
    // Each failure is told; the message says what the module now holds.
    if (outcome.recordStatus != 0)
        ErrorBox(kRecordWriteFailed);
    else if (outcome.mapStatus != 0)
        ErrorBox(kMapWriteFailed);
    // Tested apart from the chain above, so a failed commit is told in addition to a record or map
    // failure. One run can therefore show two boxes.
    if (outcome.commitStatus != 0)
        ErrorBox(kCommitFailed);
    // Posted after failures too, with the state the outcome reports and not what was chosen in the
    // form.
    PostLooptrimSwitched(outcome.looptrimNow, outcome.mapRewritten);
    return 0;
}
