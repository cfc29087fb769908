/*
 * Fills and shows the device information and error forms, and checks and starts firmware updates,
 * for both the controller and the tuning module. The tuningModule flag picks the texts, the source
 * of the compatibility level, the file pattern and the image limit. Each Show procedure builds its
 * form and leaves the device reads to a Fill function, which also works on a form the caller
 * already has. An update goes from file choice through the connection check, the level read and
 * the file checks to the device, and then posts a message.
 */
#include "fuelmodule/ui/FuelModuleProcedures.h"

#include <cstring>
#include <exception>
#include <memory>

#include <QFileDialog>
#include <QLabel>

#include "core/AppMessages.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "documents/KVFileKR5Firmware.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/ui/KR5RecordTexts.h"
#include "fuelmodule/ui/TFormDeviceInfo.h"
#include "fuelmodule/ui/TFormErrors.h"
#include "fuelmodule/ui/TFormUpdateFirmware.h"
#include "platform/bytes/Bytes.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

constexpr uint8_t kErrorCountChannel = 195;
// The limits are 128 KiB for the controller and 340 KiB for the tuning module. They have to match
// the sectors named beside them, since ReadKR5FirmwareFile refuses images by these numbers.
constexpr uint32_t kControllerImageBytes = 131072; // sectors 11 to 14
constexpr uint32_t kTuningModuleImageBytes = 348160; // sectors 12 to 26

bool IsOpen(DeviceBaseKR5 &device) { return device.IsConnected() && device.IsVerified(); }

// With firmwareToo false the version label keeps its present text; FillKR5Info uses that when an
// exception interrupts the filling.
void ShowNoInfo(TFormDeviceInfo &form, const char *why, bool firmwareToo)
{
    form.LabelSerial->setText(QString::fromLatin1(why));
    form.LabelBornOn->setText(QStringLiteral("--/--/---"));
    form.LabelModel->setText(QStringLiteral("----------"));
    form.LabelMapType->setText(QStringLiteral("-----"));
    if (firmwareToo)
        form.LabelFirmwareVersion->setText(QStringLiteral("-.-.-.-"));
}

void PostFirmwareUpdated()
{
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "UpdateFirmware");
    if (!guard)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_FIRMWARE_UPDATED, 0, 0);
}

// The device's compatibility level: the controller's information block
// word 0, the tuning module's version record word 1.
uint16_t ReadDeviceLevel(DeviceBaseKR5 &device, bool tuningModule, uint32_t &level)
{
    if (tuningModule) {
        uint8_t record[DeviceBaseKR5::kVersionRecordBytes] = {};
        const uint16_t result = device.ReadVersionRecord(record);
        // The level is bytes 4 to 7 of the record. After a failed read the caller's variable keeps
        // its old value, so the status has to be tested before the level is used.
        if (result == 0)
            level = ByteReader(record + 4, 4).U32();
        return result;
    }
    uint8_t block[DeviceBaseKR5::kInfoBlockBytes] = {};
    const uint16_t result = device.ReadInfoBlock(block);
    if (result == 0)
        level = ByteReader(block, 4).U32();
    return result;
}

void ErrorBox(const char *text) { MessageBox(nullptr, text, kr5firmware::kErrorCaption, MB_OK | MB_ICONERROR); }

} // namespace

// ---------------------------------------------------------------- information

uint16_t FillKR5Info(TFormDeviceInfo &form, DeviceBaseKR5 &device, bool tuningModule)
{
    // A closed device is not treated as an error: the form gets placeholder texts and the answer
    // is 0.
    if (!IsOpen(device)) {
        ShowNoInfo(form, tuningModule ? "KR5 not Connected." : "RLX not Connected.", true);
        return 0;
    }
    uint16_t result = 0;
    try {
        std::vector<uint8_t> identity(DeviceBaseKR5::kDeviceBlockBytes, 0);
        std::vector<uint8_t> info(DeviceBaseKR5::kInfoBlockBytes, 0);
        std::vector<uint8_t> guid(DeviceBaseKR5::kGUIDBlockBytes, 0);
        // Each read runs only if the one before it succeeded, so the first failing status is the
        // one returned, and no label is filled from a partly read set.
        result = device.ReadIdentityBlock(identity.data());
        if (result == 0)
            result = device.ReadInfoBlock(info.data());
        if (result == 0)
            result = device.ReadGUIDBlock(guid.data());
        if (result != 0) {
            ShowNoInfo(form, "Failed getting info.", true);
            return result;
        }
        form.LabelSerial->setText(FromCp1252(KR5SerialText(identity.data())));
        form.LabelBornOn->setText(FromCp1252(KR5BornOnText(identity.data())));
        form.LabelModel->setText(FromCp1252(KR5ModelText(info.data())));
        form.LabelMapType->setText(FromCp1252(KR5MapTypeText(info.data())));
        form.LabelFirmwareVersion->setText(FromCp1252(device.GetFirmwareVersionText()));
    } catch (const std::exception &) {
        // An exception does not change the result, so the caller can get 0 while the form shows
        // placeholders.
        ShowNoInfo(form, "Error getting info.", false);
    }
    return result;
}

// The form opens whether or not the reads worked, because FillKR5Info leaves either the values or
// the reason in its labels. The read status is handed on after the form closes.
uint16_t ShowKR5Info(DeviceBaseKR5 &device, bool tuningModule)
{
    auto form = std::make_unique<TFormDeviceInfo>(nullptr);
    const uint16_t result = FillKR5Info(*form, device, tuningModule);
    form->ShowModal();
    return result;
}

// ---------------------------------------------------------------- errors

bool FillKR5Errors(TFormErrors &form, DeviceBaseKR5 &device)
{
    if (!IsOpen(device))
        return false;
    // The count comes from a channel and the entries from the error record. No label is touched
    // until the record has been read, so a false answer leaves the form as it was.
    const double count = device.ReadChannelValue(kErrorCountChannel);
    uint8_t record[DeviceBaseKR5::kErrorRecordBytes] = {};
    if (device.ReadErrorRecord(record) != 0)
        return false;
    form.LabelErrorCount->setText(FromCp1252(FloatToStr(count)));
    // Entries are counted from 1 and the label arrays from 0: k = 1 reads the first entry and
    // fills element 0.
    for (int k = 1; k <= TFormErrors::kEntries; ++k) {
        const KR5ErrorEntry entry = KR5ErrorEntryAt(record, k);
        QLabel *code = form.LabelErrorCode[size_t(k - 1)];
        QLabel *level = form.LabelCodeLevel[size_t(k - 1)];
        if (entry.present) {
            code->setText(QString::number(entry.code));
            level->setText(QString::fromLatin1(KR5ErrorLevelText(entry.level)));
        } else {
            // Empty entries are written as well, so a form that is filled again does not keep the
            // texts of an earlier error.
            code->setText(QStringLiteral("0"));
            level->setText(QStringLiteral("None"));
        }
    }
    return true;
}

// Answers 0 on every path. The connection is tested here as well as in FillKR5Errors because only
// this procedure tells the user about it.
uint16_t ShowKR5Errors(DeviceBaseKR5 &device)
{
    auto form = std::make_unique<TFormErrors>(nullptr);
    if (!IsOpen(device)) {
        MessageBox(nullptr, "KR5 not found.", "Error", MB_OK | MB_ICONERROR);
        return 0;
    }
    if (FillKR5Errors(*form, device))
        form->ShowModal();
    return 0;
}

// ---------------------------------------------------------------- firmware

uint32_t KR5FirmwareImageLimit(bool tuningModule)
{
    return tuningModule ? kTuningModuleImageBytes : kControllerImageBytes;
}

// Reports failure through the refusal text, not a status: an empty refusal means that level,
// update flag and the whole image were read. Callers have to look at it before using the other
// fields, since the level may already be set when a later check refuses the file.
KR5FirmwareFile ReadKR5FirmwareFile(const std::filesystem::path &path, bool tuningModule)
{
    KR5FirmwareFile out;
    KVFileKR5Firmware file;
    file.FileName = path;
    uint32_t size = 0;
    if (file.Load() != 0 || file.GetKind() != KVFileKR5Firmware::kKind || file.GetCompatLevel(out.level) != 0 ||
        file.GetUpdateFlag(out.updateFlag) != 0) {
        out.refusal = kr5firmware::kUnreadable;
        return out;
    }
    if (file.GetImageSize(size) != 0 || size == 0) {
        out.refusal = kr5firmware::kNoImage;
        return out;
    }
    // Tested before the buffer is allocated, so the size given by the file cannot ask for more
    // than the limit. The limit itself still passes: for the controller 131072 bytes are accepted
    // and 131073 refused.
    if (size > KR5FirmwareImageLimit(tuningModule)) {
        out.refusal = kr5firmware::kTooLarge;
        return out;
    }
    out.image.resize(size);
    if (file.GetImage(out.image) != 0) {
        // Cleared so that a refused file does not carry a zero-filled or partly read image.
        out.image.clear();
        out.refusal = kr5firmware::kUnreadable;
    }
    return out;
}

// Answers 0 on every path; refusals and a failed update are told in message boxes.
uint16_t UpdateKR5Firmware(DeviceBaseKR5 &device, bool tuningModule)
{
    auto form = std::make_unique<TFormUpdateFirmware>(nullptr);
    const QString pattern = tuningModule ? QStringLiteral("*.k5f") : QStringLiteral("*.r4f");
    auto dialog = NewOpenFileDialog(nullptr);
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Map File (%1)").arg(pattern));
    // Leaving the dialog without a file ends silently, before the device is touched and without
    // the update message.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return 0;
    const std::filesystem::path chosen = dialog->selectedFiles().front().toStdString();

    if (!IsOpen(device)) {
        ErrorBox(kr5firmware::kNotConnected);
        return 0;
    }

    // Stays 0 when the level read fails, but that 0 is never compared: the branch on levelRead
    // comes first and ends the attempt.
    uint32_t deviceLevel = 0;
    const uint16_t levelRead = ReadDeviceLevel(device, tuningModule, deviceLevel);
    // Every refusal happens here, before the boot loader is asked for: a file
    // that does not load whole, or whose image does not fit the model's image
    // sectors, never gets as far as an erase.
    const KR5FirmwareFile file = ReadKR5FirmwareFile(chosen, tuningModule);

    // Becomes true only when DecideLevel accepts the file's level or the user answers Yes to the
    // question; each refusal leaves it false and skips the update.
    bool accepted = false;
    if (levelRead != 0) {
        ErrorBox(tuningModule ? kr5firmware::kCommFailedKR5 : kr5firmware::kCommFailed);
    } else if (!file.refusal.empty()) {
        ErrorBox(file.refusal.c_str());
    } else {
        switch (KVFileKR5Firmware::DecideLevel(file.level, deviceLevel)) {
        case KVFileKR5Firmware::LevelDecision::Downgrade:
            ErrorBox(kr5firmware::kDowngrade);
            break;
        case KVFileKR5Firmware::LevelDecision::AskUser:
            accepted = MessageBox(nullptr, kr5firmware::kNewer, kr5firmware::kWarningCaption,
                                  MB_YESNO | MB_ICONWARNING) == IDYES;
            break;
        case KVFileKR5Firmware::LevelDecision::Accept:
            accepted = true;
            break;
        case KVFileKR5Firmware::LevelDecision::Unreadable:
            ErrorBox(kr5firmware::kUnreadable);
            break;
        }
    }

    if (accepted) {
        form->SetProgress(0);
        form->show();
        // The progress callback gets a plain pointer; the form stays owned by this function, so it
        // outlives the UpdateFirmware call that uses it.
        TFormUpdateFirmware *progress = form.get();
        const uint16_t result = device.UpdateFirmware(
            file.image.data(), static_cast<uint32_t>(file.image.size()), file.updateFlag ? 1 : 0, file.level,
            [progress](void *, double fraction) { progress->SetProgress(fraction); }, nullptr, nullptr, nullptr,
            nullptr, nullptr);
        if (result != 0)
            ErrorBox(kr5firmware::kFailed);
    }

    // Reached by every attempt that got past the connection check, including refused files and
    // failed updates, so the message does not prove that new firmware is on the device.
    PostFirmwareUpdated();
    form->close();
    return 0;
}
