#include "shell/ProgramStart.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "core/ICore.h"
#include "app/HXR_Core.h"
#include "hardware/ui/HardwareWindows.h"
#include "fuelmodule/ui/FuelModuleUI.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/paths/AppPaths.h"
#include "platform/registry/Registry.h"
#include "platform/skin/SkinObject.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "simulator/PopulateSimulatedBus.h"
#include "shell/ApplicationNotifier.h"
#include "shell/CloseOnSignal.h"
#include "shell/ExtensionIconStyle.h"
#include "shell/InstanceClient.h"
#include "shell/InstanceMutex.h"
#include "shell/InstanceServer.h"
#include "shell/PathText.h"
#include "shell/TFrmHXRMain.h"
#include "tuning/TFormRecoverRLX.h"

namespace {

const char *const kRegistryKey = "\\Software\\Velmora Research Inc.\\HXR";
const char *const kSkinFile = "HxrSkin.skf";
const char *const kMainWindowClass = "TFrmHXRMain";
// The skinning object's two configuration values, in this order.
constexpr int32_t kSkinConfiguration[] = {3, 1};

int SecondStart(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The arguments as given, not Qt's texts of them: a name that is not
    // UTF-8 would name no file in those.
    HandOverArguments(kInstanceMutexName, FromCp1252(kApplicationTitle), QString::fromLatin1(kMainWindowClass),
                      static_cast<uint32_t>(kHandOverTag), ArgumentPathTexts(argc, argv));
    return 0;
}

void ShowStartFailure(const std::string &text)
{
    TraceWarning("Program start failed: " + text);
    if (QCoreApplication::instance())
        MessageBox(nullptr, text, "Error", MB_OK | MB_ICONERROR);
}

} // namespace

void WriteAppPath()
{
    try {
        std::filesystem::path folder = AppPath().lexically_normal();
        if (folder.filename().empty() && folder.has_parent_path() && folder != folder.root_path())
            folder = folder.parent_path();
        TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(kRegistryKey, true))
            registry.WriteString("AppPath", Utf8ToCp1252(folder.string()));
        registry.CloseKey();
    } catch (const std::exception &e) {
        Trace(std::string("AppPath not written: ") + e.what());
    }
}

int ProgramStart(int argc, char **argv)
{
    InstanceMutex mutex(kInstanceMutexName);
    if (!mutex.Create() && mutex.LastError() == ERROR_ALREADY_EXISTS)
        return SecondStart(argc, argv);

    std::unique_ptr<QApplication> app;
    ApplicationNotifier notifier;
    FuelModuleUI fuelModuleUI;
    try {
        auto core = std::make_unique<HXR_Core>();
        SetCore(core.get());

        app = std::make_unique<QApplication>(argc, argv);
        // Closing the main window ends the program, whatever else is open.
        app->setQuitOnLastWindowClosed(false);
        QApplication::setStyle(new ExtensionIconStyle);

        SetSkin(std::make_unique<SkinObject>());
        for (int32_t value : kSkinConfiguration)
            GetSkin()->Configure(value);
        GetSkin()->LoadSkin(AppPath() / kSkinFile);
        GetSkin()->ApplySkin();

        SetUserNotifier(&notifier);
        InstallHardwareWindows();
        SetFuelModuleUI(&fuelModuleUI);

        // The application's title is the main window's own caption; it is not
        // Qt's display name, which the platform would append to every title a
        // second time (and again after a maximized view's name).
        const QString title = FromCp1252(kApplicationTitle);

        // Without the maker's hardware, the simulated devices are plugged in
        // before the core watches for devices, as real ones are before the
        // program starts: the scan finds them, no arrival notice comes.
        PopulateSimulatedBus();

        std::unique_ptr<TFormRecoverRLX> recoverRLX;
        // The arguments byte for byte, after the ones the application took.
        auto window = std::make_unique<TFrmHXRMain>(nullptr, ArgumentPathTexts(argc, argv));
        QObject::connect(window.get(), &TFrmHXRMain::Closed, app.get(), &QCoreApplication::quit, Qt::QueuedConnection);
        // What the main window's first paint need not wait for comes right
        // after it: the program folder in the registry (on a first start
        // that writes and flushes the settings file), and the controller
        // recovery's application form (created hidden and never shown; the
        // map editor's recover action shows one of its own).
        QObject::connect(
            window.get(), &TFrmHXRMain::StartingUp, window.get(),
            [&recoverRLX] {
                WriteAppPath();
                if (!recoverRLX)
                    recoverRLX = std::make_unique<TFormRecoverRLX>(nullptr);
            },
            Qt::DirectConnection);

        InstanceServer server(kInstanceMutexName);
        server.SetWindow(window.get(), window->Handle());
        server.SetApplicationTitle(title);
        // All of a second start's files open as one request once it has
        // handed them over.
        server.SetHandOverHooks(
            [&window] {
                if (window)
                    window->HandOverBegins();
            },
            [&window] {
                if (window)
                    window->HandOverEnds();
            });
        server.Listen();
        // A close that a run file's read holds up ends the process once the
        // window has saved what it saves: the instance lets go of its
        // channel and mutex, and the read is not waited for.
        window->EndProcess = [&server, &mutex] {
            server.Close();
            mutex.Release();
            std::fflush(nullptr);
            std::_Exit(0);
        };
        // A terminate ends the program as a close does. A box that only tells
        // something (its one button) would hold that up for as long as nobody
        // answers it, also one shown before the main loop runs (a refused last
        // workspace at the start): each such box is answered as it comes, the
        // close's own included. A question stays for the user.
        CloseOnSignal closer([&window]() {
            if (!window)
                return;
            // Goes with the window.
            auto *answer = new QTimer(window.get());
            answer->setInterval(20);
            QObject::connect(answer, &QTimer::timeout, answer, [target = QPointer<TFrmHXRMain>(window.get()),
                                                                closed = false]() mutable {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    box && box->buttons().size() == 1) {
                    box->done(box->standardButton(box->buttons().front()));
                    return;
                }
                if (!closed && target) {
                    closed = true;
                    target->close();
                }
            });
            answer->start();
        });

        window->show();
        QApplication::exec();

        // A loop ended another way than by the close request still ends in order.
        if (!window->Closing) {
            bool canClose = true;
            window->FormCloseQuery(nullptr, canClose);
        }
        server.SetWindow(nullptr, nullptr);
        recoverRLX.reset();
        window.reset();

        GetSkin()->RemoveSkin();
        SetCore(nullptr);
        core.reset();
        DepopulateSimulatedBus();
        SetFuelModuleUI(nullptr);
        RemoveHardwareWindows();
        SetUserNotifier(nullptr);
        SetSkin(nullptr);
        mutex.Release();
    } catch (const std::exception &e) {
        SetCore(nullptr);
        ShowStartFailure(e.what());
    } catch (...) {
        SetCore(nullptr);
        ShowStartFailure("");
    }
    SetFuelModuleUI(nullptr);
    SetUserNotifier(nullptr);
    return 0;
}
