// Files that people edit with other programs: an editor's byte-order mark is no part of
// their first line, while whole files still read and write byte for byte.
#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/settings.h"
#include "platform/runtime/locale.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

// Runs each test in the base fixture's program folder with the locale fixed to a UTF-8 one, so
// decoding does not depend on the machine running the test.
class EditedFilesTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        rt::SetLocaleForTests(QStringLiteral("en_US.UTF-8"));
    }
    void TearDown() override {
        ProgramFolderTest::TearDown();
        rt::SetLocaleForTests(QString());
    }
};

// The file starts with the mark, and its first line has a blank after the comma and another before
// a CR LF end, while the second line ends in a bare LF. Index 1 must name WINHEIGHT with no mark
// bytes before it, and the mixed-case lookup "WinHeight" must find it with 6000 rather than the
// 2376 default.
TEST_F(EditedFilesTest, TheFirstSettingAfterAByteOrderMarkIsKept) {
    const QString ini = path(QStringLiteral("Opalrun.ini"));
    writeBytes(ini, "\xEF\xBB\xBFWINHEIGHT, 6000 \r\nOTHER,x\n");
    cSHAREDSettings& store = modFW::Settings();
    store.LoadSettings(ini);
    ASSERT_EQ(store.SettingsCount(), 2);
    EXPECT_EQ(store.SettingNameByIndex(1), QStringLiteral("WINHEIGHT"));
    EXPECT_EQ(store.sGetWD(QStringLiteral("WinHeight"), rt::Variant(2376.0)).CDbl(), 6000.0);
    EXPECT_EQ(store.sGet(QStringLiteral("Other")).CStr(), QStringLiteral("x"));
}

TEST_F(EditedFilesTest, WholeFilesKeepTheirMarkAndEveryByte) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"marked.txt", QByteArray("\xEF\xBB\xBF/first\r\n/second")},
        {"mark only.txt", QByteArray("\xEF\xBB\xBF")},
        {"latin-1.txt", QByteArray("caf\xE9\r\n\xEF\xBB\xBF\0x", 10)},
    };
    cSharedFileSubs& files = modFW::FileSubs();
    for (const auto& c : cases) {
        const QString file = path(QString::fromLatin1(c.name));
        writeBytes(file, c.bytes);
        QString text;
        ASSERT_TRUE(files.LoadTextFile(file, text)) << c.name;
        const QString copy = path(QStringLiteral("copy of ") + QString::fromLatin1(c.name));
        ASSERT_TRUE(files.WriteTextFile(copy, text)) << c.name;
        // The copy must equal the bytes first written, so any mark that LoadTextFile kept in the
        // text is written back out.
        EXPECT_EQ(readBytes(copy), c.bytes) << c.name;
    }
}

}  // namespace
