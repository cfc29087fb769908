#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/SmartPointer.h"
#include "platform/forms/TForm.h"

class ModuleAirfuel;
class ModuleAtmo;
class ModuleCom;
class ModuleDrum;
class ModulePendant;
class ModuleRPM;
class QFrame;
class QLabel;
class QPushButton;

// Where a module keeps the fields its information window shows: offsets into
// its identity block (serial letters, six bytes; the two u16 serial number
// parts; the f64 manufacture date) and into its information or version block
// (the u32 firmware version). All little-endian.
struct ModuleInfoLayout {
    size_t Letters;
    size_t Part1;
    size_t Part2;
    size_t BornOn;
    size_t Firmware;
};

// The small modal window of a dyno module or the gateway: serial number,
// manufacture date and firmware version, read from the module each time it
// is shown. Nothing is cached between openings; a read that fails leaves its
// labels as they were ("----" in a fresh window) and shows no message. The
// six kinds below differ only in caption, module and field offsets.
// User-interface thread; the reads are the module's request exchanges.
class TFormModuleInfo : public TForm {
    Q_OBJECT

public:
    static constexpr size_t kBufferSize = 64;
    static constexpr int kClientWidth = 314;
    static constexpr int kClientHeight = 148;

    // Serial letters (at most six, up to the first NUL), part 1 in decimal,
    // part 2 in at least five digits: "ABCDEF300042". Empty when the block is
    // too short for the layout.
    static std::string SerialText(std::span<const uint8_t> identity, const ModuleInfoLayout &layout);
    // The manufacture date in the short date format; false when the block is
    // too short or the value is no date the conversion takes.
    static bool BornOnText(std::span<const uint8_t> identity, const ModuleInfoLayout &layout, std::string &text);
    // The four bytes from the most significant, upper-case hexadecimal
    // without leading zeros, joined by ".": 0x01020A00 gives "1.2.A.0".
    static std::string FirmwareText(uint32_t version);

    QFrame *Panel1 = nullptr;
    QLabel *LabelSerialCaption = nullptr;
    QLabel *LabelSerialValue = nullptr;
    QLabel *LabelBornOnCaption = nullptr;
    QLabel *LabelBornOnValue = nullptr;
    QLabel *LabelFirmwareCaption = nullptr;
    QLabel *LabelFirmwareValue = nullptr;
    QPushButton *ButtonOk = nullptr;

protected:
    TFormModuleInfo(QWidget *owner, const char *formName, const char *caption, const ModuleInfoLayout &layout);

    void FormShow() override;

    // Whether a module is set; the reads are asked only then.
    virtual bool HasModule() const = 0;
    // Status 0 when the block arrived into the 64-byte buffer.
    virtual uint16_t ReadIdentity(uint8_t *block) = 0;
    virtual uint16_t ReadVersion(uint8_t *block) = 0;

    std::array<uint8_t, kBufferSize> IdentityBuffer{};
    std::array<uint8_t, kBufferSize> InfoBuffer{};

private:
    const ModuleInfoLayout m_layout;
};

// One information window per module class; Module is set by the opening
// module's ShowInfo before ShowModal and held while the window is shown.
template <class M> class TFormDynoInfo : public TFormModuleInfo {
public:
    SmartPointer<M> Module;

protected:
    using TFormModuleInfo::TFormModuleInfo;
    bool HasModule() const override { return static_cast<bool>(Module); }
};

class TFormAirfuelInfo : public TFormDynoInfo<ModuleAirfuel> {
public:
    explicit TFormAirfuelInfo(QWidget *owner = nullptr);

protected:
    uint16_t ReadIdentity(uint8_t *block) override;
    uint16_t ReadVersion(uint8_t *block) override;
};

class TFormAtmoInfo : public TFormDynoInfo<ModuleAtmo> {
public:
    explicit TFormAtmoInfo(QWidget *owner = nullptr);

protected:
    uint16_t ReadIdentity(uint8_t *block) override;
    uint16_t ReadVersion(uint8_t *block) override;
};

// The gateway's version block is 32 bytes; it fills the start of the buffer.
class TFormComInfo : public TFormDynoInfo<ModuleCom> {
public:
    explicit TFormComInfo(QWidget *owner = nullptr);

protected:
    uint16_t ReadIdentity(uint8_t *block) override;
    uint16_t ReadVersion(uint8_t *block) override;
};

class TFormDrumInfo : public TFormDynoInfo<ModuleDrum> {
public:
    explicit TFormDrumInfo(QWidget *owner = nullptr);

protected:
    uint16_t ReadIdentity(uint8_t *block) override;
    uint16_t ReadVersion(uint8_t *block) override;
};

class TFormPendantInfo : public TFormDynoInfo<ModulePendant> {
public:
    explicit TFormPendantInfo(QWidget *owner = nullptr);

protected:
    uint16_t ReadIdentity(uint8_t *block) override;
    uint16_t ReadVersion(uint8_t *block) override;
};

class TFormRPMInfo : public TFormDynoInfo<ModuleRPM> {
public:
    explicit TFormRPMInfo(QWidget *owner = nullptr);

protected:
    uint16_t ReadIdentity(uint8_t *block) override;
    uint16_t ReadVersion(uint8_t *block) override;
};
