#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QString>

#include "fuelmodule/KR5MapPositions.h"

class TFormTBMain;

// The questions of removing a map position, asked in the map editor's boxes
// and its save dialog (or the editor's file hook in tests).
class EditorPrompt : public IMapPositionPrompt {
public:
    explicit EditorPrompt(TFormTBMain &editor) : m_editor(editor) {}

    bool AskYesNo(const std::string &text, const std::string &caption) override;
    std::optional<std::filesystem::path> ChooseSavePath(const std::string &fileName, const std::string &filter) override;

    // "Text (*.x)|*.x" as the Qt dialogs take it: "Text (*.x)".
    static QString DialogFilter(const std::string &filter);

private:
    TFormTBMain &m_editor;
};
