// A run file opened by the real main window as the command line or a second
// start opens one: the open request, the reader its name picks (a binary run
// ".kvl", an XML run ".rf08", anything else a run of the older software), the
// replayed channels handed to the replay and renamed, the message of the
// files that did not open; then the file is closed again. One main window
// serves the whole run.
//
// The input's first byte picks the name, the rest is the file. A binary
// run's trailing CRC-32 and an MH70x run's at offset 46 are put right, so the
// fuzzer reaches what lies behind them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QSlider>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/KVList.h"
#include "documents/IOTemplates.h"
#include "platform/paths/AppPaths.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/messages/Messages.h"
#include "runs/ReplayFile.h"
#include "shell/TFrmHXRMain.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMH703CrcPos = 46;
constexpr size_t kMH703HeaderSize = 50;
const char *const kNames[] = {"input.kvl", "input.rf08", "input.001"};

int g_messages = 0;

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

TFrmHXRMain &Window()
{
    static TFrmHXRMain *window = [] {
        static int argc = 1;
        static char name[] = "fuzz_main_run_open";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv); // kept for the whole run
        // A file that does not open is told in a message box: the fuzzer
        // answers as the user would, with OK.
        SetMessageBoxHook([](std::string_view, std::string_view, unsigned) {
            ++g_messages;
            return IDOK;
        });
        // A last workspace without windows: the runs go to the replay alone,
        // and no view of a first start slows every run.
        IOTemplates workspace;
        workspace.New();
        workspace.SetFileName(AppPath() / "lastWorkspace.kvwksp");
        fuzz::Require(workspace.Save() == 0, "the last workspace does not save");
        auto *core = new HXR_Core; // kept for the whole run
        SetCore(core);
        auto *made = new TFrmHXRMain;
        made->resize(1100, 760);
        made->show();
        while (!made->StartedUp())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Settle();
        return made;
    }();
    return *window;
}

size_t ReplayedChannels()
{
    KVListT<GenericChannel> list;
    GetCore()->GetChannelFactory()->FindMatching(&list, ChannelID{}, ChannelFactory::kMaskFromFile);
    size_t n = 0;
    for (GenericChannel *c = list.First(); c; c = list.Next()) {
        fuzz::Require(c->Name.rfind("RP0_", 0) == 0, "a replayed channel not named after its file");
        ++n;
    }
    list.Clear(false);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    TFrmHXRMain &window = Window();
    const char *name = kNames[data[0] % std::size(kNames)];
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] % std::size(kNames) == 0) {
        bytes = fuzz::WithContainerTrailer(bytes.data(), bytes.size());
    } else if (bytes.size() >= kMH703HeaderSize && std::memcmp(bytes.data(), "MH70", 4) == 0) {
        fuzz::PutU32LE(bytes.data() + kMH703CrcPos, 0);
        fuzz::PutU32LE(bytes.data() + kMH703CrcPos, fuzz::Crc32(bytes.data(), bytes.size()));
    }
    const auto path = fuzz::ScratchFile(name);
    fuzz::WriteFile(path, bytes);

    const int messagesBefore = g_messages;
    PostMessage(window.Handle(), WM_OPEN_FILES, 0, 0, QStringList{QString::fromStdString(path.string())});
    Settle();

    // Opened whole with its channels, or not at all and told once.
    fuzz::Require(window.ReplayFiles.size() <= 1, "more than the one file is open");
    const size_t channels = ReplayedChannels();
    if (window.ReplayFiles.empty()) {
        fuzz::Require(channels == 0, "a file that did not open left replayed channels");
        fuzz::Require(g_messages == messagesBefore + 1, "a file that did not open was not told once");
        return 0;
    }
    fuzz::Require(g_messages == messagesBefore, "an opened file was reported as not opened");
    fuzz::Require(window.ReplayFiles.front()->path == path.string(), "the open file is not the one asked for");
    volatile int64_t sink = window.ReplayScroll->maximum() + static_cast<int64_t>(channels);
    (void)sink;

    SendMessage(window.Handle(), WM_CLOSE_FILE, 0, 0);
    Settle();
    fuzz::Require(window.ReplayFiles.empty(), "the file did not close");
    fuzz::Require(ReplayedChannels() == 0, "a closed file left replayed channels");
    return 0;
}
