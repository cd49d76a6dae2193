#pragma once
// One word list: words read from a text file (one a line), looked up without regard to
// case, and grown by the words the user accepts (each appended to the list's file).
#include "platform/runtime/collection.h"

#include <QString>
#include <cstdint>

// The word as the lists file it: the typographic apostrophe (U+2019, code 146), which
// text from word processors holds, is the apostrophe.
QString WordKey(const QString& word);

class cDict {
public:
    // True once a load has left at least one word in the list.
    bool Available = false;

    // The path of the last load ("" before the first), also when that file was missing.
    QString Filename() const;
    // Adds the word to the list and appends it to the list's file; nothing before the
    // first load or when the list holds the word already, in any case. Errors reach the
    // caller.
    void AddNewWord(const QString& Word);
    // Reads the file into the list (emptied first when ClearFirst). Always False: callers
    // learn the outcome from Available.
    bool LoadDict(const QString& Filename, bool ClearFirst);
    // True when the list holds the word, in any case.
    bool WordExists(const QString& Word);

private:
    rt::CollectionRef& words();

    rt::CollectionRef Words;
    int32_t WordCount = 0;
    QString DictFile;
};
