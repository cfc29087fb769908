#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"

// A ranked results board: header, title, a fixed number of places (rank,
// name, score, description) and a message line, on a vertical gradient with
// a double bevel. Every text is fitted to its box, so the board scales with
// the control. The picture is drawn once into a cache that painting copies.
class TKVLeaderBoard : public QWidget {
    Q_OBJECT
public:
    struct PLACE_DATA {
        std::string Name, Desc, Value, Unit;
    };
    struct PlaceBoxes {
        TRect Row, Rank, Name, Score, Desc;
    };
    struct Layout {
        TRect Content, Header, Title, Message, Places;
        std::vector<PlaceBoxes> Rows;
    };

    explicit TKVLeaderBoard(QWidget *owner = nullptr);
    ~TKVLeaderBoard() override;

    int GetNumPlaces() const { return NumPlaces; }
    void SetNumPlaces(int n);
    const std::string &GetTitle() const { return Title; }
    void SetTitle(const std::string &t);
    void SetMessage(const std::string &m) { Message = m; }
    void SetCaption(const std::string &c) { Caption = c; }
    void SetFontHeader(const TFont &f);
    void SetFontTitle(const TFont &f) { FontTitle = f; }
    void SetFontPlace(const TFont &f) { FontPlace = f; }
    void SetFontName(const TFont &f) { FontName = f; }
    void SetFontCompany(const TFont &f) { FontCompany = f; }
    void SetFontScoreValue(const TFont &f) { FontScoreValue = f; }
    void SetFontScoreUnit(const TFont &f) { FontScoreUnit = f; }
    void SetColorFace(TColor c) { SetColour(ColorFace, c); }
    void SetColorGrad(TColor c) { SetColour(ColorGrad, c); }
    void SetColorDark(TColor c) { SetColour(ColorDark, c); }
    void SetColorLight(TColor c) { SetColour(ColorLight, c); }

    void SetPlaceData(int index, const std::string &name, const std::string &desc, const std::string &value,
                      const std::string &unit);
    std::string GetPlaceName(int index) const;
    std::string GetPlaceDesc(int index) const;
    std::string GetPlaceValue(int index) const;
    std::string GetPlaceUnit(int index) const;

    Layout ComputeLayout() const;
    // The boxes of one place in its row.
    static PlaceBoxes PlaceBoxesOf(const TRect &row);
    void DrawCacheBmp();
    // The parts of the picture, each fitted to its box.
    void DrawHeader(TCanvas &c, const TRect &box);
    void DrawTitle(TCanvas &c, const TRect &box);
    void DrawTime(TCanvas &c, const TRect &box);
    void DrawPlaces(TCanvas &c, const TRect &box);
    void DrawPlace(int index, TCanvas &c, const TRect &row);
    void Loaded() { DrawCacheBmp(); }
    const TBitmap &Cache() const { return FCache; }

    // Fits the canvas font's size to a box: the largest size whose text height
    // stays below maxHeight, then smaller until the text and a twentieth of it
    // fit maxWidth; never below 1. Returns the size; empty text changes nothing.
    static int CalcMaxFontSize(TCanvas &canvas, const std::string &text, int maxHeight, int maxWidth);
    // The search itself over measuring functions of the size.
    static int FitFontSize(const std::function<int(int)> &heightAt, const std::function<int(int)> &widthAt,
                           int maxHeight, int maxWidth);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void SetColour(TColor &field, TColor c);
    void Rebuild();
    void DrawText(TCanvas &c, const TFont &font, const std::string &text, const TRect &box, bool centred);

    int NumPlaces = 5;
    std::string Title = "Title";
    std::string Message;
    std::string Caption;
    TFont FontHeader, FontTitle, FontPlace, FontName, FontCompany, FontScoreValue, FontScoreUnit;
    TColor ColorFace = clBtnFace;
    TColor ColorGrad = clInactiveCaption;
    TColor ColorDark = clActiveCaption;
    TColor ColorLight = clGradientInactiveCaption;
    std::vector<PLACE_DATA> FPlaces;
    TBitmap FCache;
};
