#pragma once
// The library's text routines: quoting, cutting system buffers at their first NUL,
// blanks-only trimming, comparison and search, case changes and clean-up, and thin
// wrappers over the ANSI string functions.
//
// Two kinds of comparison, fixed per member: case-sensitive (by UTF-16 code unit, so
// "B" sorts before "a") and case-insensitive (Unicode case folding, not collation).
// Searches give 1-based positions and 0 for no occurrence. A blank is code 32 only.
// The ANSI form of a text is its conversion to this platform's 8-bit encoding (UTF-8);
// the byte counts the ANSI wrappers take (NChar) count those bytes and never split a
// character. Arguments taken as QString& are rewritten in place.
#include "platform/runtime/variant.h"

#include <QString>
#include <cstdint>

class QWidget;

class cSharedText {
public:
    // ANSI wrappers.
    QString JoinStrings(const QString& str1, const QString& str2) const;
    // NChar not 0: the characters within the first NChar bytes of the ANSI form change;
    // 0: the whole text up to its first NUL. NChar outside 0..byte length raises 5.
    QString ToUpper(QString& strSrc, int32_t NChar) const;
    QString ToLower(QString& strSrc, int32_t NChar) const;
    // NChar not 0: strDest becomes an NChar-byte buffer holding the whole characters of
    // strSrc that fit in NChar - 1 bytes, NULs after them; 0: strSrc up to its first NUL.
    // A negative NChar raises 5. Always returns an empty variant.
    rt::Variant CopyString(const QString& strSrc, QString& strDest, int32_t NChar) const;

    // Quoting.
    QString AddQuotes(const QString& BareString) const;
    QString AddDblQuotes(const QString& BareString) const;
    QString AddDoubleQuotes(const QString& BareString) const;
    QString RemoveQuotes(const QString& StringWithQuotes) const;
    QString AddSingleQuotes(const QString& BareString) const;

    // Selects the whole text of a text box (QLineEdit, QPlainTextEdit or QTextEdit),
    // then pumps pending window events once. Failures are logged.
    void HighlightText(QWidget* TextControl) const;

    // Comparison and search.
    // Both cut at their first NUL and trimmed, then equal ignoring case.
    bool StringsEqual(const QString& First, const QString& Second) const;
    bool StringLower(const QString& First, const QString& Second) const;
    bool StringContains(const QString& Parent, const QString& Child) const;
    int32_t MyInstr(const QString& Parent, const QString& Child) const;
    int32_t SubstringLocation(const QString& Parent, const QString& Child, int32_t StartPos) const;
    int32_t SubstringLocationRev(const QString& Parent, const QString& Child, int32_t StartPos) const;
    bool StringHigher(const QString& First, const QString& Second) const;

    // Case and capitalisation.
    QString SentenceCase(const QString& TextString) const;
    QString FirstLetterUpperCase(const QString& TextString) const;

    void EatCrapFromEnd(QString& Content) const;
    void EatCrapFromStart(QString& Content) const;
    bool Contains(const QString& StringToSearch, const QString& StringToLookFor) const;

    // NUL trimming: the part before the first NUL with trailing blanks removed.
    QString TrimNull(const QString& sStringToTrim) const;
    QString cTrim(const QString& StringToTrim) const;
    QString TrimcTrim(const QString& StringToTrim) const;  // and leading blanks too

    void RemoveCRLFFromEnd(QString& BodyText) const;
    int32_t TextInstr(const QString& MainString, const QString& LookFor) const;
    void RemoveNonAlphaNumeric(QString& StringToClean) const;
    void RemoveDoubleSpaces(QString& StringToAlter) const;
    void CRLFToSpaces(QString& StringToAlter) const;
    QString StripDblQuotes(const QString& StringToStrip) const;
    void RemovePunctuation(QString& StringToClean) const;
    void CleanCRLF(QString& StringToClean) const;
    int32_t CountStringInString(const QString& BigString, const QString& ToFind) const;

private:
    bool StrEqualAnsi(const QString& First, const QString& Second, bool CaseSensitive) const;
};
