// The proxy password's scrambling and unscrambling.
#include "online/onlinefw.h"
#include "online/scrambler.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/strings.h"
#include "tests/online/onlinetest.h"

#include <gtest/gtest.h>

using namespace online_test;
using testing_support::ErrorOf;

namespace {

class ScramblerTest : public OnlineTest {
protected:
    static QString Encrypt(const QString& s) { return modFW::Encrypt().Encrypt(s); }
    static QString Decrypt(const QString& s) { return modFW::Decrypt().Decrypt(s); }
};

TEST_F(ScramblerTest, PasswordsComeBackAsTyped) {
    for (const QString& password : {QString(), QStringLiteral("abc123"), QStringLiteral("Zz9"), QStringLiteral("a b"),
                                    QStringLiteral(" lead and trail "), QStringLiteral("x\"<y>&z"), QStringLiteral("euro\u20AC gap\u0081"),
                                    QStringLiteral("caf\u00E9 \u00FC\u00BF"), QStringLiteral("p@ss:w0rd!~")}) {
        SCOPED_TRACE(password.size());  // passwords stay out of the test output
        const QString scrambled = Encrypt(password);
        if (!password.isEmpty()) {
            EXPECT_TRUE(scrambled != password);
            EXPECT_GT(rt::AnsiCode(scrambled[0]), scrambler::kThreshold);
        }
        EXPECT_TRUE(Decrypt(scrambled) == password);
    }
    EXPECT_EQ(Encrypt(""), "");
    EXPECT_EQ(Decrypt(""), "");
}

TEST_F(ScramblerTest, TheScrambledTextHasOneCharacterPerCharacterOfTheEncodedForm) {
    EXPECT_EQ(Encrypt("a b").size(), 8);  // "a&nbsp;b"
    EXPECT_EQ(Encrypt("ab").size(), 2);
    const QString scrambled = Encrypt("A");
    ASSERT_EQ(scrambled.size(), 1);
    EXPECT_EQ(rt::AnsiCode(scrambled[0]), 'A' + scrambler::kShift);
}

TEST_F(ScramblerTest, AValueWrittenByHandIsPlainAndItsEntitiesAreDecoded) {
    EXPECT_EQ(Decrypt("abc123"), "abc123");
    EXPECT_EQ(Decrypt("x&amp;y&lt;"), "x&y<");
    EXPECT_EQ(Decrypt("&lt;"), "<");
    // Typed as the reference, the password comes back as the character it names.
    EXPECT_EQ(Decrypt(Encrypt("&lt;")), "<");
    // The first character decides: 127 marks plain text, 128 scrambled.
    EXPECT_EQ(Decrypt(rt::Chr(127) + QStringLiteral("abc")), rt::Chr(127) + QStringLiteral("abc"));
    EXPECT_EQ(Decrypt(rt::Chr(128 + 1) + rt::Chr('a' + 96)), rt::Chr(33) + QStringLiteral("a"));
    // A code equal to the shift stays as it is.
    EXPECT_EQ(Decrypt(rt::Chr(200) + rt::Chr(96)), rt::Chr(104) + rt::Chr(96));
}

TEST_F(ScramblerTest, ACharacterThatCannotBeStoredRaisesFiveAndIsNeverLogged) {
    // Left alone by the entity coder with a code of 128 or more, or without any
    // Windows-1252 code: storing a stand-in would store another password.
    for (const QString& password : {QStringLiteral("pa\u00DFword"), QStringLiteral("cent\u00A2"),
                                    QStringLiteral("omega\u03A9"), QStringLiteral("smile\U0001F600"),
                                    QStringLiteral("nb\u00A0sp")}) {
        SCOPED_TRACE(password.size());
        modFW::ReleaseAll();
        QFile::remove(path("log.txt"));
        EXPECT_EQ(ErrorOf([&] { Encrypt(password); }), 5);
        const QStringList entries = logged();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0], "Invalid procedure call or argument (5) in Encrypt of module modEncrypt");
        EXPECT_FALSE(logText().contains(password));
    }
}

TEST_F(ScramblerTest, TheScrambledTextSurvivesTheSettingsFile) {
    const QString password = QStringLiteral("S3cr\u00E9t pass");
    settings().sSet("ProxyPwd", Encrypt(password));
    ASSERT_TRUE(settings().SaveSettings(path("Opalrun.ini")));
    const QByteArray bytes = readBytes(path("Opalrun.ini"));
    EXPECT_FALSE(bytes.contains("S3cr"));
    EXPECT_TRUE(QString::fromUtf8(bytes).toUtf8() == bytes);  // stored as UTF-8
    settings().LoadSettings(path("Opalrun.ini"));
    EXPECT_TRUE(Decrypt(settings().sGet("ProxyPwd").CStr()) == password);
}

TEST_F(ScramblerTest, WithoutTheEntityDecoderOnlyEncodedCharactersStayEncoded) {
    const QString letters = Encrypt("abc123");
    const QString spaced = Encrypt("a b");
    modFW::ReleaseAll();
    QFile::remove(path("libmossmark.so"));
    EXPECT_EQ(Decrypt(letters), "abc123");
    EXPECT_EQ(Decrypt(spaced), "a&nbsp;b");
}

TEST_F(ScramblerTest, ObfusicateGivesNothingAndUnobfusicatePicksAtAStride) {
    EXPECT_TRUE(modFW::Encrypt().Obfusicate(rt::Variant("anything")).IsEmpty());
    cSharedDecrypt& d = modFW::Decrypt();
    EXPECT_EQ(d.Unobfusicate("Dabcdefgh"), "cg");    // 'D' - 64 = 4: positions 4 and 8
    EXPECT_EQ(d.Unobfusicate("Aabc"), "Aabc");       // stride 1
    EXPECT_EQ(d.Unobfusicate("!abc"), "");           // negative stride
    EXPECT_EQ(d.Unobfusicate("Zab"), "");            // stride beyond the length
    EXPECT_EQ(ErrorOf([&] { d.Unobfusicate(""); }), 5);
    EXPECT_EQ(ErrorOf([&] { d.Unobfusicate("@abc"); }), 5);
    EXPECT_EQ(ErrorOf([&] { d.Unobfusicate("A" + QString(32767, 'x')); }), 6);
    EXPECT_EQ(ErrorOf([&] { d.Unobfusicate("A" + QString(32766, 'x')); }), 6);  // the counter steps past 32767
    EXPECT_EQ(d.Unobfusicate("B" + QString(32764, 'x')).size(), 16382);
}

}  // namespace
