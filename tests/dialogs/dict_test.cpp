// Word lists on real files in a private program folder: loading, lookups in any case,
// growing the list and its file, and the log lines of each outcome.
#include "dialogs/dict.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <vector>

namespace {

class DictTest : public testing_support::ProgramFolderTest {
protected:
    QString list(const QString& name, const QByteArray& bytes) {
        const QString p = path(name);
        writeBytes(p, bytes);
        return p;
    }
    QStringList logged() { return testing_support::LoggedActions(path("log.txt")); }
    static QString loaded(const QString& file, int count) {
        return QStringLiteral("Loaded dictionary '%1' and total words now equal %2.").arg(file).arg(count);
    }
};

TEST_F(DictTest, LoadSkipsDuplicatesInAnyCaseAndFindsWordsInAnyCase) {
    const QString file = list("words.txt", "apple\r\nApple\r\npear\r\n");
    cDict dict;
    EXPECT_FALSE(dict.LoadDict(file, false));  // also after a good load
    EXPECT_TRUE(dict.Available);
    EXPECT_EQ(dict.Filename(), file);
    EXPECT_EQ(logged(), QStringList({loaded(file, 2)}));  // the duplicate is skipped silently
    for (const char* word : {"apple", "APPLE", "Apple", "pear", "PEAR"}) EXPECT_TRUE(dict.WordExists(word)) << word;
    for (const char* word : {"", "appl", "apples", "apple ", " pear"}) EXPECT_FALSE(dict.WordExists(word)) << word;
}

TEST_F(DictTest, LinesAreWordsAsWrittenWhateverTheirLineEnds) {
    // Linux editors end lines with a lone LF; CR LF counts once; a trailing blank makes
    // another word; empty lines hold none.
    const QString file = list("words.txt", "apple \nzebra\r\n\r\n\nquince\rÉclair\nstraße");
    cDict dict;
    dict.LoadDict(file, false);
    EXPECT_EQ(logged(), QStringList({loaded(file, 5)}));
    for (const char* word : {"apple ", "ZEBRA", "quince", "éclair", "ÉCLAIR", "Straße"})
        EXPECT_TRUE(dict.WordExists(QString::fromUtf8(word))) << word;
    EXPECT_FALSE(dict.WordExists("apple"));
}

TEST_F(DictTest, BytesThatDoNotDecodeAreKeptAndMatchOnlyThemselves) {
    const QString file = list("words.txt", "caf\xe9\r\ncafe\r\n");
    cDict dict;
    dict.LoadDict(file, false);
    EXPECT_EQ(logged(), QStringList({loaded(file, 2)}));
    EXPECT_TRUE(dict.WordExists(QStringLiteral("caf") + QChar(0xDCE9)));
    EXPECT_FALSE(dict.WordExists(QString::fromUtf8("café")));
    EXPECT_FALSE(dict.WordExists(QStringLiteral("CAF") + QChar(0xDCC9)));
}

TEST_F(DictTest, MissingAndEmptyFilesLeaveAnEmptyList) {
    const QString missing = path("missing.txt");
    const QString empty = list("empty.txt", "");
    cDict dict;
    dict.LoadDict(missing, false);
    EXPECT_FALSE(dict.Available);
    EXPECT_EQ(dict.Filename(), missing);
    EXPECT_FALSE(dict.WordExists("anything"));
    dict.LoadDict(empty, false);
    EXPECT_FALSE(dict.Available);
    EXPECT_EQ(dict.Filename(), empty);
    EXPECT_EQ(logged(), QStringList({"Could not find " + missing, empty + " is empty"}));
}

TEST_F(DictTest, LaterLoadsKeepOrClearTheWordsAsAsked) {
    const QString first = list("first.txt", "apple\r\npear\r\n");
    const QString second = list("second.txt", "plum\r\nPEAR\r\n");
    const QString missing = path("missing.txt");
    cDict dict;
    dict.LoadDict(first, false);
    dict.LoadDict(second, false);
    EXPECT_TRUE(dict.WordExists("apple"));
    EXPECT_TRUE(dict.WordExists("plum"));

    // A missing file with ClearFirst False leaves the words and Available alone.
    dict.LoadDict(missing, false);
    EXPECT_TRUE(dict.Available);
    EXPECT_TRUE(dict.WordExists("apple"));
    EXPECT_EQ(dict.Filename(), missing);

    // An empty file likewise; cleared first, the list is empty and not available.
    const QString empty = list("empty.txt", "");
    dict.LoadDict(empty, false);
    EXPECT_TRUE(dict.Available);
    dict.LoadDict(missing, true);
    EXPECT_FALSE(dict.Available);
    EXPECT_FALSE(dict.WordExists("apple"));

    // The count of each log line is that of the whole list.
    EXPECT_EQ(logged(), QStringList({loaded(first, 2), loaded(second, 3), "Could not find " + missing,
                                     empty + " is empty", "Could not find " + missing}));
}

TEST_F(DictTest, ClearingThenLoadingHoldsOnlyTheNewFile) {
    const QString first = list("first.txt", "apple\r\n");
    const QString second = list("second.txt", "plum\r\n");
    cDict dict;
    dict.LoadDict(first, false);
    dict.LoadDict(second, true);
    EXPECT_FALSE(dict.WordExists("apple"));
    EXPECT_TRUE(dict.WordExists("plum"));
    EXPECT_EQ(logged().last(), loaded(second, 1));
}

TEST_F(DictTest, AddedWordsGrowTheListAndItsFile) {
    const QString file = list("Custom.txt", "Apple\r\n");
    cDict dict;
    dict.LoadDict(file, false);
    dict.AddNewWord("Pear");
    dict.AddNewWord("APPLE");  // held already, in another case
    dict.AddNewWord("pear");
    dict.AddNewWord("");
    EXPECT_TRUE(dict.WordExists("PEAR"));
    EXPECT_EQ(readBytes(file), QByteArray("Apple\r\nPear\r\n"));
}

TEST_F(DictTest, AddingBeforeAnyLoadDoesNothing) {
    cDict dict;
    dict.AddNewWord("pear");
    EXPECT_FALSE(dict.WordExists("pear"));
    EXPECT_EQ(dict.Filename(), "");
    EXPECT_TRUE(QDir(programFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(DictTest, AddingToAListWhoseFileWasMissingCreatesTheFile) {
    const QString file = path("Custom.txt");
    cDict dict;
    dict.LoadDict(file, false);
    dict.AddNewWord("Opalrun");
    EXPECT_EQ(readBytes(file), QByteArray("Opalrun\r\n"));
    EXPECT_TRUE(dict.WordExists("opalrun"));
    EXPECT_FALSE(dict.Available);  // adding changes neither the count nor Available

    // The next load reads the word back.
    cDict again;
    again.LoadDict(file, false);
    EXPECT_TRUE(again.Available);
    EXPECT_TRUE(again.WordExists("OPALRUN"));
}

// A file whose last line has no line end (as many editors leave it) gets one before the
// added word, whatever kind of line end the file uses: both words stay words.
TEST_F(DictTest, AWordAddedAfterAnOpenLastLineGoesOnALineOfItsOwn) {
    const struct {
        QByteArray before, after;
    } cases[] = {
        {"alpha\r\nomega", "alpha\r\nomega\r\nkiwi\r\n"},
        {"alpha\nomega", "alpha\nomega\r\nkiwi\r\n"},
        {"alpha\r\nomega\r\n", "alpha\r\nomega\r\nkiwi\r\n"},
        {"alpha\nomega\n", "alpha\nomega\nkiwi\r\n"},
        {"alpha\romega\r", "alpha\romega\rkiwi\r\n"},  // a lone CR ends a line too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        const QString file = list("Custom.txt", c.before);
        cDict dict;
        dict.LoadDict(file, true);
        dict.AddNewWord("kiwi");
        EXPECT_EQ(readBytes(file), c.after);
        cDict again;
        again.LoadDict(file, true);
        for (const char* word : {"alpha", "omega", "kiwi"}) EXPECT_TRUE(again.WordExists(word)) << word;
        EXPECT_FALSE(again.WordExists("omegakiwi"));
    }
}

// A list saved with a byte-order mark keeps its first word: the mark is no part of it,
// and adding that word again writes nothing.
TEST_F(DictTest, AByteOrderMarkIsNoPartOfTheFirstWord) {
    const QString file = list("Custom.txt", "\xEF\xBB\xBF" "apple\r\npear\r\n");
    cDict dict;
    dict.LoadDict(file, false);
    EXPECT_TRUE(dict.WordExists("apple"));
    EXPECT_TRUE(dict.WordExists("APPLE"));
    EXPECT_EQ(logged(), QStringList({loaded(file, 2)}));
    dict.AddNewWord("apple");
    EXPECT_EQ(readBytes(file), QByteArray("\xEF\xBB\xBF" "apple\r\npear\r\n"));
}

// Words that fold alike are one word, as keys of a collection compare: each character
// folds to one (so "ß" meets "ẞ" but not "SS"), letters beyond the first plane fold too,
// a kept byte of text that does not decode meets only itself, and the typographic
// apostrophe is the apostrophe. Anything else, a trailing blank too, makes another word.
TEST_F(DictTest, WordsThatFoldAlikeAreOneWordAndNoOthersAre) {
    const struct {
        const char* file;
        int count;
        std::vector<QString> found, notFound;
    } cases[] = {
        {"\xC3\x89" "clair\r\n\xC3\xA9" "clair\r\n\xC3\x89" "CLAIR\r\n", 1, {QString::fromUtf8("\xC3\xA9" "Clair")}, {"eclair"}},
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8C\xCE\xA3\n\xCF\x83\xCE\xBF\xCF\x86\xCF\x8C\xCF\x82\n", 1,
         {QString::fromUtf8("\xCF\x83\xCE\xBF\xCF\x86\xCF\x8C\xCF\x83")}, {}},
        {"stra\xC3\x9F" "e\nSTRASSE\nSTRA\xE1\xBA\x9E" "E\n", 2, {QString::fromUtf8("Stra\xC3\x9F" "e"), "strasse"}, {}},
        {"\xF0\x90\x90\x80\n\xF0\x90\x90\xA8\n", 1, {QString::fromUtf8("\xF0\x90\x90\xA8")}, {}},
        {"caf\xE9\ncaf\xC9\nCAF\xE9\n", 2,
         {QStringLiteral("Caf") + QChar(0xDCE9), QStringLiteral("cAF") + QChar(0xDCC9)},
         {QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("CAF\xC3\x89")}},
        {"apple\napple \n apple\n", 3, {"APPLE", "Apple ", " apple"}, {"apple  "}},
        {"doesn\xE2\x80\x99t\ndoesn't\nDOESN\xE2\x80\x99T\n", 1, {"DOESN'T", QString::fromUtf8("doesn\xE2\x80\x99t")},
         {"doesnt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = list("words.txt", c.file);
        cDict dict;
        dict.LoadDict(file, true);
        EXPECT_EQ(logged().last(), loaded(file, c.count));
        for (const QString& word : c.found) EXPECT_TRUE(dict.WordExists(word)) << word.toStdString();
        for (const QString& word : c.notFound) EXPECT_FALSE(dict.WordExists(word)) << word.toStdString();
        // Adding a word the list holds in another form writes nothing.
        for (const QString& word : c.found) dict.AddNewWord(word);
        EXPECT_EQ(readBytes(file), QByteArray(c.file));
    }
}

// A list too large for one read: a word, long and of two-byte letters, that runs over
// the place where one read ends is one word, and so are all the others.
TEST_F(DictTest, AListLargerThanOneReadKeepsEveryWordWhole) {
    constexpr int kRead = 1 << 20;
    QByteArray bytes;
    int words = 0;
    while (bytes.size() < kRead - 700) bytes += "w" + QByteArray::number(words++) + "\r\n";
    // Cut inside one of the letters.
    if ((kRead - bytes.size()) % 2 == 0) bytes += "Z";
    const QByteArray longWord = bytes.mid(bytes.lastIndexOf('\n') + 1) + QByteArray("\xC3\xA9").repeated(600);
    bytes += QByteArray("\xC3\xA9").repeated(600) + "\r\n";
    const int before = words;
    while (bytes.size() < kRead + 100000) bytes += "w" + QByteArray::number(words++) + "\n";
    const QString file = list("words.txt", bytes);
    cDict dict;
    dict.LoadDict(file, false);
    EXPECT_EQ(logged(), QStringList({loaded(file, words + 1)}));
    EXPECT_TRUE(dict.WordExists(QString::fromUtf8(longWord).toUpper()));
    EXPECT_FALSE(dict.WordExists(QString::fromUtf8(longWord).chopped(1)));
    for (const int w : {0, 1, before - 1, before, words / 2, words - 1})
        EXPECT_TRUE(dict.WordExists("W" + QString::number(w))) << w;
    EXPECT_FALSE(dict.WordExists("w" + QString::number(words)));
}

// A list grown word by word, well past the room its load left, finds each added word.
TEST_F(DictTest, AListGrownByManyWordsFindsEachOfThem) {
    const QString file = list("Custom.txt", "seed\r\n");
    cDict dict;
    dict.LoadDict(file, false);
    QByteArray expected = "seed\r\n";
    for (int i = 0; i < 3000; ++i) {
        dict.AddNewWord("Word" + QString::number(i));
        expected += "Word" + QByteArray::number(i) + "\r\n";
    }
    for (int i = 0; i < 3000; i += 7) dict.AddNewWord("WORD" + QString::number(i));  // held already
    EXPECT_EQ(readBytes(file), expected);
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(dict.WordExists("word" + QString::number(i))) << i;
    EXPECT_TRUE(dict.WordExists("SEED"));
    EXPECT_FALSE(dict.WordExists("word3000"));
}

}  // namespace
