// Word lists on real files in a private program folder: loading, lookups in any case,
// growing the list and its file, and the log lines of each outcome.
#include "dialogs/dict.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>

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

}  // namespace
