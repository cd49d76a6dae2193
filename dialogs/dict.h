#pragma once
// One word list: words read from a text file (one a line), looked up without regard to
// case, and grown by the words the user accepts (each appended to the list's file).
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // The words as they are looked up, each once: the case-folded key of each (nothing
    // reads a word back, so the spelling as read need not be kept). The keys lie end to
    // end in one block of bytes, each after its length; an open-addressing index of
    // their places finds them. Hundreds of thousands of words take a few bytes each
    // beyond their letters, and a load allocates nothing per word.
    class FoldedWords {
    public:
        size_t Count() const { return count_; }
        bool Contains(std::string_view key) const;
        // False when the key is held already.
        bool Insert(std::string_view key);
        // Room for about that many more keys of about that many bytes in all.
        void Reserve(size_t keys, size_t bytes);
        void Clear();

    private:
        struct Slot {
            uint32_t at = 0;    // place of the key's length in text_; 0 for a free slot
            uint32_t hash = 0;  // the key's hash, which also gives its first slot
        };
        static uint32_t hashOf(std::string_view key);
        std::string_view keyAt(uint32_t at) const;
        size_t findSlot(std::string_view key, uint32_t hash) const;
        void rehash(size_t capacity);

        std::vector<Slot> slots_;  // a power of two of them, or none
        std::vector<char> text_;   // starts with one unused byte, so that no key is at 0
        size_t count_ = 0;
    };

    void addLine(const char* bytes, size_t size, bool ascii);

    FoldedWords Words;
    std::string scratch_;  // the key of a word that is not all ASCII, being built
    int32_t WordCount = 0;
    QString DictFile;
};
