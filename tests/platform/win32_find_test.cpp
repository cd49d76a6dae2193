// File searches on real temporary folders: the wildcard rules, "." and "..", one-name
// lookups without regard to case, and the errors.
#include "platform/runtime/ansi.h"
#include "platform/win32/files.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace win32;

namespace {

// Each test starts from the eleven one-byte files and the empty folder "sub" that SetUp writes, so
// kAll, with "." and "..", lists fourteen entries in all.
class Win32FindTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        for (const char* name : {"a.txt", "B.TXT", "noext", "dot.", "a.txt.bak", "file.txt", "file1.txt",
                                 "file12.txt", "\xc3\xbcn\xc3\xaf.txt", "with blank.txt", ".hidden"})
            writeBytes(path(QString::fromUtf8(name)), "x");
        // "sub" stays empty so that a search inside it finds only the dot entries.
        QDir(programFolder()).mkdir("sub");
    }

    // Every name a search reports, in the order it reports them.
    static QStringList Names(const QString& pattern, DWORD* error = nullptr) {
        WIN32_FIND_DATAA data;
        const HANDLE h = FindFirstFileA(pattern, &data);
        // The error is read at once, before any other call can change it; a successful start
        // reports 0, which the wildcard cases expect for every non-empty result.
        if (error) *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        QStringList names;
        if (h == INVALID_HANDLE_VALUE) return names;
        // A do-while, because FindFirstFileA has already filled data with the first entry; a plain
        // while loop would drop it.
        do names << data.cFileName;
        while (FindNextFileA(h, &data));
        // The loop must have stopped because the entries ran out, not because of some other
        // failure.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_EQ(FindClose(h), TRUE);
        return names;
    }

    // Comparing sets ignores order but folds duplicates together, so callers also compare the
    // counts.
    static QSet<QString> Set(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }
};

const QStringList kAll = {".",         "..",        "a.txt",          "B.TXT",          "noext",
                          "dot.",      "a.txt.bak", "file.txt",       "file1.txt",      "file12.txt",
                          "\u00fcn\u00ef.txt",     "with blank.txt", ".hidden",        "sub"};

TEST_F(Win32FindTest, WildcardsMatchAsWindowsDoes) {
    const struct {
        const char* pattern;
        QStringList expected;
    } cases[] = {
        {"*.*", kAll},
        {"*", kAll},
        {"*.txt", {"a.txt", "B.TXT", "file.txt", "file1.txt", "file12.txt", "\u00fcn\u00ef.txt", "with blank.txt"}},
        {"*.TXT", {"a.txt", "B.TXT", "file.txt", "file1.txt", "file12.txt", "\u00fcn\u00ef.txt", "with blank.txt"}},
        // "?" is one character, or none just before a dot or the end of the name.
        {"file?.txt", {"file.txt", "file1.txt"}},
        {"FILE??.TXT", {"file.txt", "file1.txt", "file12.txt"}},
        {"?.txt", {"a.txt", "B.TXT"}},
        // A trailing dot after a wildcard also matches the end: names without an extension.
        {"*.", {".", "..", "noext", "dot.", "sub"}},
        {"*.bak", {"a.txt.bak"}},
        {"a*", {"a.txt", "a.txt.bak"}},
        {"\u00dcN*", {"\u00fcn\u00ef.txt"}},
        {"with *", {"with blank.txt"}},
        {".h*", {".hidden"}},
        {"*xyz*", {}},
    };
    // Each pattern is checked three ways: the same names, the same count (so no name comes twice),
    // and ERROR_FILE_NOT_FOUND only when nothing matches. For example, "file?.txt" gives file.txt,
    // where "?" matches nothing before the dot, and file1.txt, but never file12.txt.
    for (const auto& c : cases) {
        DWORD error = 0;
        const QStringList found = Names(path(QString::fromUtf8(c.pattern)), &error);
        EXPECT_EQ(Set(found), Set(c.expected)) << c.pattern << ": " << found.join('|').toStdString();
        EXPECT_EQ(found.size(), c.expected.size()) << c.pattern;
        EXPECT_EQ(error, c.expected.isEmpty() ? DWORD(ERROR_FILE_NOT_FOUND) : 0u) << c.pattern;
    }
}

TEST_F(Win32FindTest, ReportsEntriesInDirectoryOrderWithDotsForAFolder) {
    QDir d(programFolder());
    // Hidden and System make QDir include ".hidden" and the dot entries, so an exact list
    // comparison also checks that the order matches.
    const QStringList expected = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Unsorted);
    EXPECT_EQ(Names(path("*")), expected);  // QDir::Unsorted is the directory's own order
    // The empty folder still yields "." and "..", so the search succeeds.
    const QStringList empty = Names(path("sub/*.*"));
    EXPECT_EQ(Set(empty), Set({".", ".."}));
}

TEST_F(Win32FindTest, TheRootFolderHasNoDotEntries) {
    // "tmp" or "usr" shows that the listing really is the filesystem root.
    const QStringList names = Names("/*");
    EXPECT_FALSE(names.contains("."));
    EXPECT_FALSE(names.contains(".."));
    EXPECT_TRUE(names.contains("tmp") || names.contains("usr"));
}

// A name without wildcards gives one entry, spelled as on disk, with the attributes shown and no
// short name, and FindNextFileA fails at once.
TEST_F(Win32FindTest, ANameWithoutWildcardsIsOneLookupWithoutRegardToCase) {
    const struct {
        QString asked;
        QString reported;
        DWORD attributes;
    } cases[] = {
        {"a.txt", "a.txt", FILE_ATTRIBUTE_NORMAL},
        {"A.TXT", "a.txt", FILE_ATTRIBUTE_NORMAL},
        {"b.txt", "B.TXT", FILE_ATTRIBUTE_NORMAL},
        {"\u00dcN\u00cf.TXT", "\u00fcn\u00ef.txt", FILE_ATTRIBUTE_NORMAL},
        {"with blank.txt", "with blank.txt", FILE_ATTRIBUTE_NORMAL},
        {"dot.", "dot.", FILE_ATTRIBUTE_NORMAL},
        {"SUB", "sub", FILE_ATTRIBUTE_DIRECTORY},
        {".hidden", ".hidden", FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& c : cases) {
        WIN32_FIND_DATAA data;
        const HANDLE h = FindFirstFileA(path(c.asked), &data);
        // ASSERT ends the test here, so no later call uses an invalid handle.
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.asked.toStdString();
        EXPECT_EQ(data.cFileName, c.reported);
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.asked.toStdString();
        EXPECT_EQ(data.cAlternateFileName, QString());
        EXPECT_EQ(FindNextFileA(h, &data), FALSE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_EQ(FindClose(h), TRUE);
    }
}

TEST_F(Win32FindTest, BackslashesAndDrivePathsAreAccepted) {
    // A drive letter, backslashes and "sub/.." together must still reach the same folder; 7 is the
    // number of "*.txt" matches in the wildcard table.
    QString windowsStyle = "C:" + programFolder() + "/sub/../*.txt";
    windowsStyle.replace('/', '\\');
    EXPECT_EQ(Names(windowsStyle).size(), 7);
    EXPECT_EQ(Names(programFolder() + "\\noext"), QStringList{"noext"});
}

TEST_F(Win32FindTest, FailuresReturnAnInvalidHandleAndTheWindowsError) {
    const struct {
        QString pattern;
        DWORD error;
    } cases[] = {
        {path("missing.txt"), ERROR_FILE_NOT_FOUND},
        {path("missing*.txt"), ERROR_FILE_NOT_FOUND},
        {path("nofolder/a.txt"), ERROR_PATH_NOT_FOUND},
        {path("nofolder/*.*"), ERROR_PATH_NOT_FOUND},
        {path("a.txt/*"), ERROR_PATH_NOT_FOUND},
        // A folder named with its trailing separator is not found, as on Windows.
        {path("sub/"), ERROR_FILE_NOT_FOUND},
        {path("sub\\"), ERROR_FILE_NOT_FOUND},
        {"", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        WIN32_FIND_DATAA data;
        // Clearing the error first means a matching code must have come from this call and not
        // from an earlier one.
        SetLastError(0);
        EXPECT_EQ(FindFirstFileA(c.pattern, &data), INVALID_HANDLE_VALUE) << c.pattern.toStdString();
        EXPECT_EQ(GetLastError(), c.error) << c.pattern.toStdString();
    }
}

TEST_F(Win32FindTest, HandlesAreTrackedAndClosedOnce) {
    // Two searches of the same folder get distinct handles. Closing one makes it invalid for both
    // FindClose and FindNextFileA, with ERROR_INVALID_HANDLE, while the other search goes on.
    WIN32_FIND_DATAA data;
    const HANDLE first = FindFirstFileA(path("*"), &data);
    const HANDLE second = FindFirstFileA(path("*"), &data);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_NE(first, second);
    EXPECT_EQ(FindClose(first), TRUE);
    EXPECT_EQ(FindClose(first), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(FindNextFileA(first, &data), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(FindNextFileA(second, &data), TRUE);  // the other search goes on
    EXPECT_EQ(FindClose(second), TRUE);
    // A value never handed out as a handle is refused.
    EXPECT_EQ(FindClose(12345), FALSE);
}

TEST_F(Win32FindTest, EntriesCarrySizeAndTimes) {
    QByteArray big(70000, 'z');
    writeBytes(path("big.bin"), big);
    WIN32_FIND_DATAA data;
    const HANDLE h = FindFirstFileA(path("big.bin"), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    // 70000 fits in 32 bits, so the high half of the size is 0.
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.nFileSizeLow, 70000u);
    const auto ticks = [](const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; };
    // Written just now: within a day of the current time, in 100 ns steps since 1601.
    const uint64_t now = (uint64_t(time(nullptr)) + 11644473600ULL) * 10000000ULL;
    const uint64_t day = 86400ULL * 10000000ULL;
    for (const FILETIME& ft : {data.ftCreationTime, data.ftLastWriteTime, data.ftLastAccessTime}) {
        // The absolute difference is taken by ordering the operands, because subtracting a larger
        // uint64_t would wrap around.
        EXPECT_LT(ticks(ft) > now ? ticks(ft) - now : now - ticks(ft), day);
    }
    EXPECT_LE(ticks(data.ftCreationTime), ticks(data.ftLastWriteTime));
}

TEST_F(Win32FindTest, UndecodableBytesInNamesSurviveTheRoundTrip) {
    // fopen takes the raw bytes, so the name holds 0xFF, which is not valid UTF-8.
    const std::string raw = rt::NativePath(programFolder()) + "/bad\xff.txt";
    FILE* f = fopen(raw.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const QStringList found = Names(path("bad*"));
    ASSERT_EQ(found.size(), 1);
    // The reported name must map back to the same bytes, and a search for it finds that one file
    // alone.
    EXPECT_EQ(rt::NativePath(path(found[0])), raw);
    EXPECT_EQ(Names(path(found[0])), found);
    unlink(raw.c_str());  // Qt cannot name it to remove it with the folder
}

}  // namespace
