#pragma once
// The library's class for HTML and markup text: entity conversion and the replace
// primitives, tagged values and percent coding, and the HTML text helpers. Several
// members hand their text to the outside helper library libmossmark.so in the program
// folder, loaded at the first such call.
//
// Two comparisons are used throughout: case-insensitive (Unicode case folding) and exact
// (by character code). To replace is to replace every occurrence, left to right, without
// overlaps; an empty search text changes nothing. Character codes 0 to 255 are those of
// Windows-1252. Members that trap their errors queue "description (number)" in the log
// under their own name and module "cHtml" and go on with their next step.
#include "platform/runtime/library.h"
#include "platform/runtime/variant.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class cSharedHTML {
public:
    // Entity conversion and the replace primitives.
    void StripHtml(QString& StringToAlter);
    void ReplaceWith(QString& WorkingString, const QString& LookFor, const QString& Replacement);
    void ReplaceWith_NC(QString& WorkingString, const QString& LookFor, const QString& Replacement);
    void HtmlToChar(QString& StringToStrip);
    void CharToHtml(QString& StringToStrip);
    void HTMLConstToChar(QString& StringToStrip);
    void MyReplaceNoCaps(QString& StringToAlter, const QString& LookFor, const QString& ReplaceWith);
    void RemoveChar(QString& Sentence, const QString& CharToRemove);
    void CutOffNull(QString& StringToCut);
    void MyReplace(QString& StringToAlter, const QString& LookFor, const QString& ReplaceWith, bool MatchCase);
    QString EndParaCRLF() const;  // CR LF CR LF
    QString EndParaCR() const;    // CR CR

    // HTML text helpers.
    void TrimHeadTags(QString& LoadedString);
    void ConvertToTORVIKFormatting(QString& LoadedString);
    void ConvertBR(QString& LoadedString);
    QString CleanWord(const QString& Word);
    void RemoveExtraSpaces(QString& StringToClean);
    // The bytes up to the first 0 as text, trimmed of blanks; an empty array gives ""
    // (and a log entry).
    QString ByteArrayToString(const std::vector<uint8_t>& ByteArray);
    int32_t cInstr(const QString& SearchIn, const QString& LookFor);
    void HtmlToTORVIKText(QString& StringToConvert);
    void HtmlToPlainText(QString& StringToConvert);
    // LookFor and ReplaceWith of the same length are read as character codes 0 to 255
    // (other text raises 13) and replaced in the text by the library; otherwise LookFor
    // is replaced by ReplaceWith ignoring case. The result is cut at its first NUL and
    // trailing blanks are dropped.
    QString ReplaceUsingC(const QString& MainString, const QString& LookFor, const QString& ReplaceWith);

    // Tagged values and percent coding.
    void ExtractXMLArray(const QString& XMLData, const QString& XMLOpenTag, const QString& XMLCloseTag,
                         const QString& ElementCloseTag, QStringList& DataArray);
    QString ExtractBetweenTags(const QString& strData, const QString& StartTag, const QString& EndTag);
    double ExtractFloat(const QString& strData, const QString& StartTag, const QString& EndTag);
    int32_t ExtractInt(const QString& strData, const QString& StartTag, const QString& EndTag);
    bool ExtractBool(const QString& strData, const QString& StartTag, const QString& EndTag);
    rt::Date ExtractDate(const QString& strData, const QString& StartTag, const QString& EndTag);
    QString ExtractString(const QString& strData, const QString& StartTag, const QString& EndTag);
    QString ExtractWithTags(const QString& strData, const QString& StartTag, const QString& EndTag);
    QString EncloseInt(int32_t nNumber, const QString& StartTag, const QString& EndTag);
    QString EncloseFloat(double nNumber, const QString& StartTag, const QString& EndTag);
    QString EncloseString(const QString& sText, const QString& StartTag, const QString& EndTag);
    QString EncloseDate(rt::Date dDate, const QString& StartTag, const QString& EndTag);
    QString EncloseBool(bool bBool, const QString& StartTag, const QString& EndTag);
    QString HtmlEncode(const QString& StringToEncode);
    QString HtmlDecode(const QString& StringToDecode);
    int32_t CalcWordCount(const QString& TextString);
    QString ReplaceBetweenTags(const QString& TextString, const QString& OpenTag, const QString& CloseTag,
                               const QString& ReplaceBetweenWith);

private:
    friend struct cSharedHTMLTestAccess;

    // Once per instance: loads the helper library and tells the user when it is missing.
    void Initialise();
    QString ExtractTagged(const QString& strData, const QString& StartTag, const QString& EndTag, bool IncludeTags);

    // The library's functions, loaded from the program folder at each call's need;
    // a failure raises 48 (no library) or 453 (no such function).
    template <class F>
    F libraryFunction(const char* name);
    // Calls a library function that writes its result into a buffer. False, with the
    // failure logged under proc, when a step failed; result is then untouched.
    bool CallWithBuffer(const char* function, const QString& text, QString& result, const QString& proc);
    // Calls a library function that changes the text in place: text becomes what the
    // library left, up to its first NUL. False, logged under proc, when it failed.
    template <class Call>
    bool CallInPlace(QString& text, const QString& proc, Call call);

    bool initialised_ = false;
    rt::SharedLibrary mossmark_;
};
