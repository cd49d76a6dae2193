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

// Left alone by the entity coder with a code of 128 or more, or without any Windows-1252
// code: such a letter goes in as its numeric reference, which the reader decodes, so the
// password comes back as typed; nothing else changes for the letters the shift holds.
TEST_F(ScramblerTest, LettersTheShiftCannotHoldGoInAsReferencesAndComeBackAsTyped) {
    const struct {
        QString password, encoded;  // the form that is shifted
    } cases[] = {
        {QStringLiteral("Stra\u00DFe12"), "Stra&#223;e12"},
        {QStringLiteral("has\u0142o"), "has&#322;o"},
        {QStringLiteral("\u043F\u0430\u0440\u043E\u043B\u044C"), "&#1087;&#1072;&#1088;&#1086;&#1083;&#1100;"},
        {QStringLiteral("cent\u00A2"), "cent&#162;"},
        {QStringLiteral("nb\u00A0sp"), "nb&#160;sp"},
        {QStringLiteral("smile\U0001F600"), "smile&#128512;"},
        {QStringLiteral("caf\u00E9\u20AC"), "caf&eacute;\u20AC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded.toStdString());
        const QString scrambled = Encrypt(c.password);
        ASSERT_EQ(scrambled.size(), c.encoded.size());
        for (qsizetype i = 0; i < scrambled.size(); ++i)
            EXPECT_EQ(rt::AnsiCode(scrambled[i]), rt::AnsiCode(c.encoded[i]) + scrambler::kShift);
        EXPECT_TRUE(Decrypt(scrambled) == c.password);
    }
    EXPECT_TRUE(logText().isEmpty() || !logText().contains("Encrypt"));
}

TEST_F(ScramblerTest, WhatNoReferenceNamesRaisesFiveAndIsNeverLogged) {
    // A lone half of a surrogate pair, a C1 control: storing a stand-in would store
    // another password.
    for (const QString& password : {QStringLiteral("half") + QChar(0xD83D), QStringLiteral("low") + QChar(0xDE00) + "x",
                                    QStringLiteral("c1") + QChar(0x80)}) {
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
