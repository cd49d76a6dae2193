#pragma once
// The spelling checker: seven word lists in the Dict folder of the program folder (the
// user's own list and six public ones), loaded once; single words checked, words added
// to the user's list, and the unrecognised words of a rich-text box coloured.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class cDict;

namespace forms {
class WidgetControl;
}

class cSharedSpell {
public:
    cSharedSpell();
    ~cSharedSpell();
    cSharedSpell(const cSharedSpell&) = delete;
    cSharedSpell& operator=(const cSharedSpell&) = delete;

    // True when at least one of the six public lists holds words (loads them first).
    bool DictAvailable();
    // True for a number, a date, or a word of any list (also once without its "'s").
    bool WordOK(const QString& Word);
    // Seven fresh lists from the Dict folder when it exists; the new DictAvailable.
    bool InitDict();
    // Adds the word to the user's list and its file Custom.txt; nothing without lists.
    void AddWordToCustomDict(const QString& Word);
    // Every character but letters, digits, blanks, apostrophes and a few accented small
    // letters becomes a blank; the length stays, so positions stay.
    void CleanUpScene(QString& StringToClean);
    // Gives the whole text of txtMain the colour FGColour, then each unrecognised word
    // Spellingcolour; the caret goes back and the box takes the focus. The box is reached
    // by the names hWnd, Text, SelStart, SelLength, SelColor and SetFocus, so any control
    // that has them will do. Force has no effect.
    void SpellCheckRichText(forms::WidgetControl& txtMain, bool Force, int32_t FGColour, int32_t Spellingcolour);
    // Tells the user how to install the public lists, when they are missing.
    void ShowInstructions();

private:
    void SaveSelStart(forms::WidgetControl& txtMain);
    void RestoreSelStart(forms::WidgetControl& txtMain);
    bool ListsMade() const { return Dicts[0] != nullptr; }

    bool Initialised = false;
    std::array<std::unique_ptr<cDict>, 7> Dicts;
    bool DictsReady = false;
    int32_t SavedSelStart = 0;
};
