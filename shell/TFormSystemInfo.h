#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/TForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// "System Information": a read-only summary of the computer for support:
// the mounted drives with their size and free space, memory, processor and
// operating system, and the default printer. Filled at construction, shown
// modally by the main window's Tools menu and deleted. User-interface thread.
class TFormSystemInfo : public TForm {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 441;
    static constexpr int kClientHeight = 441;

    explicit TFormSystemInfo(QWidget *owner = nullptr);

    // The memory figures in bytes, as the six labels show them.
    struct Memory {
        uint64_t totalPhysical = 0;
        uint64_t availPhysical = 0;
        uint64_t totalPageFile = 0;
        uint64_t availPageFile = 0;
        uint64_t totalVirtual = 0;
        uint64_t availVirtual = 0;
    };
    // From the text of /proc/meminfo: physical memory (MemTotal,
    // MemAvailable), swap as the page file (SwapTotal, SwapFree), and the
    // memory the system can commit as virtual memory (CommitLimit, less
    // Committed_AS). Missing lines give 0.
    static Memory ParseMemInfo(const std::string &text);
    // From the text of /proc/cpuinfo: the first processor's model name, a
    // processor identifier ("x86_64 Family 6 Model 158 Stepping 10,
    // GenuineIntel"), and the number of processors listed.
    struct Processor {
        std::string model;
        std::string identifier;
        int count = 0;
    };
    static Processor ParseCpuInfo(const std::string &text, const std::string &machine);
    // The drive-type tag of a mounted file system.
    static QString DriveTypeTag(const QString &fileSystemType, const QString &device);
    // Whole mebibytes, truncated, with " MB"; bytes / 2^30 with three
    // decimals and " GB".
    static QString MegabytesText(uint64_t bytes);
    static QString GigabytesText(uint64_t bytes);

    void getAvailDrives();
    void getDriveInfo();
    void getMemInfo();
    void getOSInfo();
    void OKBtnClick();

    QGroupBox *DriveInfoGroup = nullptr;
    QGroupBox *MemInfoGroup = nullptr;
    QGroupBox *OSInfoGroup = nullptr;
    QComboBox *driveCombo = nullptr;
    QLabel *totalDriveSpaceLbl = nullptr;
    QLabel *availDriveSpaceLbl = nullptr;
    QLabel *totalPhysMemLbl = nullptr;
    QLabel *availPhysMemLbl = nullptr;
    QLabel *totalPageFileLbl = nullptr;
    QLabel *availPageFileLbl = nullptr;
    QLabel *totalVirtualMemLbl = nullptr;
    QLabel *availVirtualMemLbl = nullptr;
    QLabel *cpuLbl = nullptr;
    QLabel *procIDLbl = nullptr;
    QLabel *numCPULbl = nullptr;
    QLabel *OSLbl = nullptr;
    QLabel *defaultPrinterLbl = nullptr;
    QPushButton *OKBtn = nullptr;
};
