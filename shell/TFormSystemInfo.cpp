/*
 * Gathers facts about the computer from /proc, uname and Qt's storage and printer classes, and
 * puts them into labels. The parsing and formatting functions are static and work only on their
 * arguments, apart from the get methods that read the system and fill the labels. Everything is
 * read once in the constructor; afterwards only the drive figures are read again, when another
 * drive is chosen. The drive list must be filled before getDriveInfo runs, because that method
 * works from the current entry of the list.
 */
#include "shell/TFormSystemInfo.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/utsname.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace {

// Reads until the stream ends instead of asking for a size, since files under /proc report a size
// of 0. A file that cannot be opened gives an empty text, which the parsers turn into zeros and
// empty strings.
std::string ReadText(const char *path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    // A text of nothing but spaces and tabs gives an empty string; without this test the substr
    // below would start out of range and throw.
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "key : value" lines; the first of each key is kept.
std::map<std::string, std::string> FirstValues(const std::string &text, char separator)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The line is split at its first separator only, so a value may contain further ones.
        // Lines without a separator are passed over.
        const size_t at = line.find(separator);
        if (at == std::string::npos)
            continue;
        // emplace leaves an existing key alone. In cpuinfo, which repeats its keys for each
        // processor, the values are therefore those of the first one.
        values.emplace(Trimmed(line.substr(0, at)), Trimmed(line.substr(at + 1)));
    }
    return values;
}

// A meminfo value ("16303976 kB") in bytes.
uint64_t KilobytesValue(const std::map<std::string, std::string> &values, const char *key)
{
    const auto it = values.find(key);
    if (it == values.end())
        return 0;
    unsigned long long kilobytes = 0;
    // The scan stops after the digits and so ignores the unit: "16303976 kB" gives 16303976, and
    // times 1024 that is 16695271424 bytes. A value that does not start with a number counts as 0,
    // as a missing key does.
    if (std::sscanf(it->second.c_str(), "%llu", &kilobytes) != 1)
        return 0;
    return static_cast<uint64_t>(kilobytes) * 1024u;
}

QLabel *ValueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lets the user select a value with the mouse and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A row of a fixed caption and its right-aligned value.
void AddRow(QGridLayout *grid, int row, const char *caption, QLabel *value)
{
    // The caption takes the value label's parent, so both belong to the same group box and are
    // deleted with it.
    grid->addWidget(new QLabel(QString::fromLatin1(caption), value->parentWidget()), row, 0);
    grid->addWidget(value, row, 1);
}

// Rows close together, so that the three groups fit the window's height.
void Tighten(QGridLayout *grid)
{
    grid->setContentsMargins(9, 4, 9, 6);
    grid->setVerticalSpacing(3);
    grid->setHorizontalSpacing(12);
}

} // namespace

TFormSystemInfo::Memory TFormSystemInfo::ParseMemInfo(const std::string &text)
{
    const auto values = FirstValues(text, ':');
    Memory memory;
    memory.totalPhysical = KilobytesValue(values, "MemTotal");
    memory.availPhysical = KilobytesValue(values, "MemAvailable");
    memory.totalPageFile = KilobytesValue(values, "SwapTotal");
    memory.availPageFile = KilobytesValue(values, "SwapFree");
    memory.totalVirtual = KilobytesValue(values, "CommitLimit");
    const uint64_t committed = KilobytesValue(values, "Committed_AS");
    // Linux can promise more memory than the limit, and the unsigned subtraction would then wrap
    // round to a huge number. With a limit of 10 GB, 4 GB committed leaves 6 GB, while 12 GB
    // committed gives 0.
    memory.availVirtual = memory.totalVirtual > committed ? memory.totalVirtual - committed : 0;
    return memory;
}

TFormSystemInfo::Processor TFormSystemInfo::ParseCpuInfo(const std::string &text, const std::string &machine)
{
    Processor processor;
    std::istringstream lines(text);
    std::string line;
    // The processors are counted in a pass of their own, because the map below keeps just one
    // entry per key. The match is case-sensitive and at the start of the line: "processor : 3"
    // counts, "Processor : ..." does not.
    while (std::getline(lines, line))
        if (line.compare(0, 9, "processor") == 0 && line.find(':') != std::string::npos)
            ++processor.count;
    const auto values = FirstValues(text, ':');
    // A missing key gives an empty string, which the code below treats in the same way as an empty
    // value.
    const auto value = [&](const char *key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    processor.model = value("model name");
    if (processor.model.empty())
        processor.model = value("Model"); // ARM boards name themselves so
    // The machine name comes first, and each further part is added only if cpuinfo has it. Where
    // none of those keys exist the identifier is just the machine name, for example "aarch64".
    // Keys are case-sensitive, so the "model" number used here is not the "Model" name used above.
    std::string identifier = machine;
    if (!value("cpu family").empty())
        identifier += " Family " + value("cpu family");
    if (!value("model").empty())
        identifier += " Model " + value("model");
    if (!value("stepping").empty())
        identifier += " Stepping " + value("stepping");
    if (!value("vendor_id").empty())
        identifier += ", " + value("vendor_id");
    // If the machine name is empty, the text begins with the space before "Family"; trimming
    // removes it.
    processor.identifier = Trimmed(identifier);
    return processor;
}

// The order of the tests decides the tag. An optical disc is also a device under "/dev/", so its
// file system has to be tested before the device path: iso9660 on /dev/sr0 gives CD-ROM, ext4 on
// /dev/sda1 gives Hard Disk. A type such as overlay, with a device outside "/dev/", ends as
// unknown.
QString TFormSystemInfo::DriveTypeTag(const QString &type, const QString &device)
{
    static const QStringList network{QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                     QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("sshfs"),
                                     QStringLiteral("fuse.sshfs"), QStringLiteral("9p")};
    static const QStringList ram{QStringLiteral("tmpfs"), QStringLiteral("ramfs")};
    static const QStringList optical{QStringLiteral("iso9660"), QStringLiteral("udf")};
    if (network.contains(type) || device.startsWith(QLatin1String("//")))
        return QStringLiteral(" [Network] ");
    if (ram.contains(type))
        return QStringLiteral(" [RAM Disk] ");
    if (optical.contains(type))
        return QStringLiteral(" [CD-ROM] ");
    if (device.startsWith(QLatin1String("/dev/")))
        return QStringLiteral(" [Hard Disk] ");
    return QStringLiteral(" [Unknown Drive Type] ");
}

// Shifting by 20 bits divides by 1048576 and drops the rest, so 16695271424 bytes show as "15921
// MB".
QString TFormSystemInfo::MegabytesText(uint64_t bytes) { return QString::number(bytes >> 20) + QStringLiteral(" MB"); }

QString TFormSystemInfo::GigabytesText(uint64_t bytes)
{
    char text[64];
    // Both sides are turned into doubles so that the fraction survives: 1610612736 bytes show as
    // "1.500 GB".
    std::snprintf(text, sizeof text, "%.3f GB", static_cast<double>(bytes) / static_cast<double>(1u << 30));
    return QString::fromLatin1(text);
}

TFormSystemInfo::TFormSystemInfo(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormSystemInfo"));
    // This replaces the whole set of window flags, so only the hints named here remain.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetCaption(QStringLiteral("System Information"));

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(6);

    DriveInfoGroup = new QGroupBox(QStringLiteral("Drive Information"), this);
    DriveInfoGroup->setObjectName(QStringLiteral("DriveInfoGroup"));
    auto *drives = new QGridLayout(DriveInfoGroup);
    driveCombo = new QComboBox(DriveInfoGroup);
    driveCombo->setObjectName(QStringLiteral("driveCombo"));
    driveCombo->setEditable(false);
    driveCombo->setMinimumWidth(120);
    driveCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    drives->addWidget(new QLabel(QStringLiteral("Drive:  "), DriveInfoGroup), 0, 0);
    drives->addWidget(driveCombo, 0, 1, Qt::AlignRight);
    totalDriveSpaceLbl = ValueLabel(DriveInfoGroup, "totalDriveSpaceLbl");
    availDriveSpaceLbl = ValueLabel(DriveInfoGroup, "availDriveSpaceLbl");
    AddRow(drives, 1, "Total Drive Space: ", totalDriveSpaceLbl);
    AddRow(drives, 2, "Drive Space Available: ", availDriveSpaceLbl);
    drives->setColumnStretch(1, 1);
    Tighten(drives);
    rows->addWidget(DriveInfoGroup);

    MemInfoGroup = new QGroupBox(QStringLiteral("Memory Information"), this);
    MemInfoGroup->setObjectName(QStringLiteral("MemInfoGroup"));
    auto *memory = new QGridLayout(MemInfoGroup);
    totalPhysMemLbl = ValueLabel(MemInfoGroup, "totalPhysMemLbl");
    availPhysMemLbl = ValueLabel(MemInfoGroup, "availPhysMemLbl");
    totalPageFileLbl = ValueLabel(MemInfoGroup, "totalPageFileLbl");
    availPageFileLbl = ValueLabel(MemInfoGroup, "availPageFileLbl");
    totalVirtualMemLbl = ValueLabel(MemInfoGroup, "totalVirtualMemLbl");
    availVirtualMemLbl = ValueLabel(MemInfoGroup, "availVirtualMemLbl");
    AddRow(memory, 0, "Total Physical Memory: ", totalPhysMemLbl);
    AddRow(memory, 1, "Available Physical Memory: ", availPhysMemLbl);
    AddRow(memory, 2, "Total Page File: ", totalPageFileLbl);
    AddRow(memory, 3, "Available Page File: ", availPageFileLbl);
    AddRow(memory, 4, "Total Virtual Memory:", totalVirtualMemLbl);
    AddRow(memory, 5, "Available Virtual Memory: ", availVirtualMemLbl);
    memory->setColumnStretch(1, 1);
    Tighten(memory);
    rows->addWidget(MemInfoGroup);

    OSInfoGroup = new QGroupBox(QStringLiteral("Operating System Information"), this);
    OSInfoGroup->setObjectName(QStringLiteral("OSInfoGroup"));
    auto *system = new QGridLayout(OSInfoGroup);
    cpuLbl = ValueLabel(OSInfoGroup, "cpuLbl");
    // The processor name has a line to itself across both columns, so it is aligned left in place
    // of the right alignment ValueLabel gives.
    cpuLbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cpuLbl->setWordWrap(true);
    system->addWidget(cpuLbl, 0, 0, 1, 2);
    procIDLbl = ValueLabel(OSInfoGroup, "procIDLbl");
    procIDLbl->setWordWrap(true);
    numCPULbl = ValueLabel(OSInfoGroup, "numCPULbl");
    system->addWidget(new QLabel(QStringLiteral("Processor(s):"), OSInfoGroup), 1, 0);
    system->addWidget(numCPULbl, 1, 1);
    system->addWidget(procIDLbl, 2, 0, 1, 2);
    OSLbl = ValueLabel(OSInfoGroup, "OSLbl");
    OSLbl->setWordWrap(true);
    defaultPrinterLbl = ValueLabel(OSInfoGroup, "defaultPrinterLbl");
    AddRow(system, 3, "Operating System: ", OSLbl);
    AddRow(system, 4, "Default Printer: ", defaultPrinterLbl);
    system->setColumnStretch(1, 1);
    Tighten(system);
    rows->addWidget(OSInfoGroup);
    rows->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setMinimumSize(75, 25);
    buttons->addWidget(OKBtn);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });

    // The list is filled before the signal is connected; otherwise adding entries and choosing the
    // first drive would each query a drive. The explicit getDriveInfo call makes up for the signal
    // that was not heard.
    getAvailDrives();
    getDriveInfo();
    connect(driveCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { getDriveInfo(); });
    getMemInfo();
    getOSInfo();

    // The size has to be fixed before the move, since the centring uses rect().
    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormSystemInfo::getAvailDrives()
{
    // Clearing first lets the list be filled again without duplicates.
    driveCombo->clear();
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid())
            continue;
        const QString root = volume.rootPath();
        // The visible text is the mount point with its tag, such as "/ [Hard Disk] ", while the
        // bare path is stored as the entry's data. getDriveInfo and the search for "/" use the
        // data, so the tag can change without affecting them.
        driveCombo->addItem(root + DriveTypeTag(QString::fromLatin1(volume.fileSystemType()),
                                                QString::fromLocal8Bit(volume.device())),
                            root);
    }
    // The system's own root, when it is listed, is the drive shown first.
    driveCombo->setCurrentIndex(driveCombo->findData(QStringLiteral("/")));
}

void TFormSystemInfo::getDriveInfo()
{
    uint64_t total = 0;
    uint64_t available = 0;
    // The index is -1 when the list is empty or when "/" was not found in it. Both figures then
    // stay 0.
    if (driveCombo->currentIndex() >= 0) {
        // A drive that cannot be asked (an empty card reader, a network
        // share gone) shows zero.
        const QStorageInfo volume(driveCombo->currentData().toString());
        if (volume.isValid() && volume.isReady()) {
            // Qt reports -1 for a size it does not know, and cast straight to unsigned that would
            // be an enormous drive. The available figure is what the current user may use, which
            // can be less than the free space.
            total = static_cast<uint64_t>(std::max<qint64>(0, volume.bytesTotal()));
            available = static_cast<uint64_t>(std::max<qint64>(0, volume.bytesAvailable()));
        }
    }
    totalDriveSpaceLbl->setText(GigabytesText(total));
    availDriveSpaceLbl->setText(GigabytesText(available));
}

void TFormSystemInfo::getMemInfo()
{
    // All six figures come from one reading of the file, so they belong to the same moment.
    const Memory memory = ParseMemInfo(ReadText("/proc/meminfo"));
    totalPhysMemLbl->setText(MegabytesText(memory.totalPhysical));
    availPhysMemLbl->setText(MegabytesText(memory.availPhysical));
    totalPageFileLbl->setText(MegabytesText(memory.totalPageFile));
    availPageFileLbl->setText(MegabytesText(memory.availPageFile));
    totalVirtualMemLbl->setText(MegabytesText(memory.totalVirtual));
    availVirtualMemLbl->setText(MegabytesText(memory.availVirtual));
}

void TFormSystemInfo::getOSInfo()
{
    utsname name{};
    // If uname fails, the machine name and the operating system label stay empty, but the
    // processor details from cpuinfo are still shown.
    const bool named = uname(&name) == 0;
    const std::string machine = named ? name.machine : "";
    const Processor processor = ParseCpuInfo(ReadText("/proc/cpuinfo"), machine);
    cpuLbl->setText(QString::fromStdString(processor.model));
    procIDLbl->setText(QString::fromStdString(processor.identifier));
    // A count of 0 means that no processor lines were found, so the label is left blank instead of
    // showing 0.
    numCPULbl->setText(processor.count > 0 ? QString::number(processor.count) : QString());
    OSLbl->setText(named ? QString::fromLocal8Bit(name.sysname) + QLatin1Char(' ') + QString::fromLocal8Bit(name.release)
                         : QString());
    const QString printer = QPrinterInfo::defaultPrinterName();
    // The empty list must be ruled out first, because first() needs at least one entry. When
    // printers exist but none is the default, the first in the list is shown.
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        defaultPrinterLbl->setText(QStringLiteral("No Default Printer"));
    else
        defaultPrinterLbl->setText(printer.isEmpty() ? QPrinterInfo::availablePrinterNames().first() : printer);
}

// Closes with mrOk; the window only displays values, so there is nothing to store.
void TFormSystemInfo::OKBtnClick()
{
    SetModalResult(mrOk);
    close();
}
