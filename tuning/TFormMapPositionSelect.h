#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/TForm.h"

class ICore;
class KR5Map;
class QLabel;
class QPushButton;

// Which of the two map positions of a tuning module a map concerns.
// Position select (where should a map go): both positions can be chosen and
// each shows whether the given map occupies it. Map select (which of a map's
// maps is meant): only the positions the map holds can be chosen. Both runs
// answer the choice: 0 none (Cancel or the window closed), 1 or 2.
class TFormMapPositionSelect : public TForm {
    Q_OBJECT

public:
    // The map is not owned and may be null.
    TFormMapPositionSelect(QWidget *owner, const KR5Map *map);

    int32_t SelectPosition();
    int32_t SelectMap();

    QLabel *lblTitle = nullptr;
    QPushButton *btnPosition1 = nullptr;
    QPushButton *btnPosition2 = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *imgEmpty1 = nullptr;
    QLabel *imgFull1 = nullptr;
    QLabel *imgEmpty2 = nullptr;
    QLabel *imgFull2 = nullptr;

    const KR5Map *map = nullptr;
    uint8_t position1Empty = 1;
    uint8_t position2Empty = 1;
    int32_t choice = 0;
    ICore *core = nullptr;
    // Prepared at construction from the language; the English texts without
    // it (the map mode has no design-time texts of its own to fall back on).
    std::string positionCaption = "Position Select", positionTitle = "Select a Position",
                positionButton1 = "Position 1", positionButton2 = "Position 2";
    std::string mapCaption = "Map Select", mapTitle = "Select a Map", mapButton1 = "Map 1", mapButton2 = "Map 2";

protected:
    void FormShow() override;

private:
    void btnPosition1Click();
    void btnPosition2Click();
    void btnCancelClick();
    // Marks the positions the map's position nodes name; enables their
    // buttons when asked to.
    void MarkOccupied(bool enableButtons);
    void SetCaptions(const std::string &caption, const std::string &title, const std::string &button1,
                     const std::string &button2);
};
