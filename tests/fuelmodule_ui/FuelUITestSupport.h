#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "fuelmodule/ModuleKR5Auto.h"
#include "fuelmodule/ModuleKR5Moto.h"
#include "fuelmodule/ui/FuelModuleUI.h"
#include "tests/fuelmodule/ModuleKR5AutoMotoFixture.h"

namespace fuelui {

using fuelhost::Bytes;
using fuelhost::Model;

// Answers the modal windows that appear, in order: each step gets the
// window that became modal and acts on it as a user would. What every
// message box said is kept. User-interface thread.
class ModalScript {
public:
    using Step = std::function<void(QWidget *modal)>;

    ModalScript()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    void Then(Step step) { m_steps.push_back(std::move(step)); }
    bool Done() const { return m_steps.empty(); }

    // Message boxes seen, as "caption|text".
    std::vector<std::string> boxes;

    // Steps for the common answers.
    // png: where to save a picture of the box first (none when empty).
    static Step ClickBox(QMessageBox::StandardButton button, QString png = {})
    {
        return [button, png](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr) << "expected a message box, got " << modal->metaObject()->className();
            if (!png.isEmpty())
                box->grab().save(png);
            QAbstractButton *b = box->button(button);
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        };
    }
    // Types the path into the open dialog's file name and presses Return.
    static Step ChooseFile(const std::string &path)
    {
        return [path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr) << "expected the file dialog, got " << modal->metaObject()->className();
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            // Set whole, as pasted: typing would open the completer's popup,
            // which takes the Return key.
            edit->setText(QString::fromStdString(path));
            QTest::keyClick(edit, Qt::Key_Return);
        };
    }
    static Step CancelFileDialog()
    {
        return [](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            ASSERT_NE(buttons, nullptr);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        };
    }

private:
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || !modal->isVisible())
            return;
        m_last = modal;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            boxes.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
        if (m_steps.empty()) {
            // Nothing scripted: close it, so a test never hangs on it.
            modal->close();
            return;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(modal);
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::deque<Step> m_steps;
};

// A fuel host on its own simulated bus with the real user interface
// installed, and a virtual clock for the boot-loader search that still lets
// the user interface handle its events.
class FuelUITest : public fuelhost::FuelHostTest {
protected:
    void SetUp() override
    {
        FuelHostTest::SetUp();
        SetFuelModuleUI(&realUI);
    }
    void TearDown() override
    {
        module = SmartPointer<IModule>();
        autoHost = nullptr;
        motoHost = nullptr;
        SetFuelModuleUI(nullptr);
        FuelHostTest::TearDown();
    }

    // The device with its storage image, at a compatibility level.
    void PrepareDevice(Model model, uint8_t level = 1)
    {
        MakeDevice(model);
        if (model == Model::TuningModule)
            sim->SetRecord(235, {0x1A, 0x02, 0x00, 0x0F, level, 0x00, 0x00, 0x00});
        else
            sim->SetFlash(0x7000, {level, 0x00, 0x00, 0x00});
    }

    // The boot-loader search of the device on the virtual clock.
    void UseVirtualClock(DeviceBaseKR5 &device)
    {
        DeviceBaseKR5::BootloaderClock clock;
        clock.TickMs = [this] { return virtualMs; };
        clock.Wait = [this](uint32_t ms) {
            virtualMs += ms;
            QCoreApplication::processEvents();
            QTest::qWait(1);
        };
        device.SetBootloaderClock(std::move(clock));
    }

    // The device (level 1 for both models) and its host, connected.
    void ConnectHost(Model model)
    {
        PrepareDevice(model);
        DeviceBaseKR5 *device = nullptr;
        if (model == Model::TuningModule) {
            motoHost = new ModuleKR5Moto();
            module = SmartPointer<IModule>(motoHost);
            motoHost->DeviceRecord = {0x0502, 0x10B6, sim->ApplicationPath()};
            device = motoHost;
        } else {
            autoHost = new ModuleKR5Auto();
            module = SmartPointer<IModule>(autoHost);
            autoHost->DeviceRecord = {0x0500, 0x10B6, sim->ApplicationPath()};
            device = autoHost;
        }
        UseVirtualClock(*device);
        ASSERT_EQ(module->Connect(), 0);
        ASSERT_TRUE(module->IsConnected());
        sim->ClearJournal();
    }

    DeviceBaseKR5 &Device()
    {
        return autoHost ? static_cast<DeviceBaseKR5 &>(*autoHost) : static_cast<DeviceBaseKR5 &>(*motoHost);
    }

    FuelModuleUI realUI;
    SmartPointer<IModule> module;
    ModuleKR5Auto *autoHost = nullptr;
    ModuleKR5Moto *motoHost = nullptr;
    uint32_t virtualMs = 0;
};

} // namespace fuelui
