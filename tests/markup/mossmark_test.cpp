// The helper library's exports called directly: their results and that no function
// writes past the room it is given.
#include "mossmark/mossmark.h"
#include "platform/runtime/error.h"
#include "platform/runtime/library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class MossmarkTest : public ::testing::Test {
protected:
    template <class F>
    F fn(const char* name) {
        return library_.Function<F>(QStringLiteral(MOSSMARK_LIBRARY), name);
    }
    // A buffer of `room` blanks, its NUL, then guard bytes that must stay.
    static std::string Buffer(std::size_t room) { return std::string(room, ' ') + '\0' + std::string(8, '#'); }
    static bool GuardsIntact(const std::string& b, std::size_t room) {
        return b.compare(room + 1, 8, std::string(8, '#')) == 0;
    }
    // Runs a buffer function on text with the given room.
    std::string WithBuffer(const char* name, std::string text, std::size_t room, bool* guards = nullptr) {
        std::string b = Buffer(room);
        fn<int32_t (*)(char*, char*)>(name)(text.data(), b.data());
        if (guards) *guards = GuardsIntact(b, room);
        return std::string(b.c_str());
    }
    rt::SharedLibrary library_;
};

TEST_F(MossmarkTest, TheDecoderNeverWritesPastItsRoom) {
    const std::string text = "a&lt;\xE2\x82\xAC\xE2\x82\xAC&amp;b";  // a<€€&b
    bool guards = false;
    EXPECT_EQ(WithBuffer("cHtmlToChar", text, 64, &guards), "a<\xE2\x82\xAC\xE2\x82\xAC&b");
    EXPECT_TRUE(guards);
    // Too little room: what fits, ending at a whole character, and the NUL within it.
    for (std::size_t room = 0; room <= 9; ++room) {
        const std::string got = WithBuffer("cHtmlToChar", text, room, &guards);
        EXPECT_TRUE(guards) << room;
        EXPECT_LE(got.size(), room);
        const std::string full = "a<\xE2\x82\xAC\xE2\x82\xAC&b";
        EXPECT_EQ(full.compare(0, got.size(), got), 0) << room;
        EXPECT_TRUE(got.empty() || (static_cast<unsigned char>(full[got.size()]) & 0xC0) != 0x80) << room;
    }
    EXPECT_EQ(WithBuffer("cHtmlToChar", "", 0), "");
}

TEST_F(MossmarkTest, TheDecoderLeavesItsTextAlone) {
    std::string text = "x&lt;y";
    std::string b = Buffer(20);
    fn<int32_t (*)(char*, char*)>("cHtmlToChar")(text.data(), b.data());
    EXPECT_EQ(text, "x&lt;y");
    EXPECT_EQ(std::string(b.c_str()), "x<y");
}

TEST_F(MossmarkTest, OtherBufferFunctionsKeepToTheirRoomToo) {
    bool guards = false;
    EXPECT_EQ(WithBuffer("cRemoveExtraSpaces", "  a   b  ", 20, &guards), "a b");
    EXPECT_TRUE(guards);
    EXPECT_EQ(WithBuffer("cRemoveExtraSpaces", "abc   def", 4, &guards), "abc ");
    EXPECT_TRUE(guards);
    EXPECT_EQ(WithBuffer("cConvertKnownFormatting", "<B>x</b><strong>y</STRONG><em>z</em><u>w</u><p>", 64),
              "[b]x[/b][b]y[/b][i]z[/i][u]w[/u]<p>");
    EXPECT_EQ(WithBuffer("cConvertKnownFormatting", "ab<b>c", 4, &guards), "ab");
    EXPECT_TRUE(guards);
}

TEST_F(MossmarkTest, InPlaceFunctions) {
    auto inPlace = [&](const char* name, std::string text) {
        fn<int32_t (*)(char*)>(name)(text.data());
        return std::string(text.c_str());
    };
    EXPECT_EQ(inPlace("cStripHTML", "<p>a<b>b</b></p>"), "ab");
    EXPECT_EQ(inPlace("cStripHTML", "a<!-- <b> -- > -->b"), "ab");
    EXPECT_EQ(inPlace("cStripHTML", "a<!-- open"), "a<!-- open");
    EXPECT_EQ(inPlace("cStripHTML", "a < b"), "a < b");

    auto remove = [&](std::string text, uint8_t code) {
        fn<int32_t (*)(char*, uint8_t)>("cRemoveChar")(text.data(), code);
        return std::string(text.c_str());
    };
    EXPECT_EQ(remove("a,b,,c", ','), "abc");
    EXPECT_EQ(remove("caf\xC3\xA9!", 233), "caf!");          // é by its Windows-1252 code
    EXPECT_EQ(remove("a\xE2\x80\x93" "b", 150), "ab");      // the en dash is 150
    EXPECT_EQ(remove("abc", 0), "abc");

    auto replace = [&](std::string text, uint8_t find, uint8_t put) {
        fn<int32_t (*)(char*, uint8_t, uint8_t)>("cReplace")(text.data(), find, put);
        return std::string(text.c_str());
    };
    EXPECT_EQ(replace("abab", 'a', 'x'), "xbxb");
    EXPECT_EQ(replace("caf\xC3\xA9", 233, 'e'), "cafe");
    EXPECT_EQ(replace("cafe", 'e', 233), "cafe");  // would not fit in place

    auto words = fn<int32_t (*)(char*)>("cWordCount");
    std::string t = " one  two\nthree ";
    EXPECT_EQ(words(t.data()), 3);
    std::string empty;
    EXPECT_EQ(words(empty.data()), 0);
}

TEST_F(MossmarkTest, AMissingFunctionIs453AndAMissingLibrary48) {
    try {
        fn<int32_t (*)(char*)>("cNoSuchFunction");
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.Number, 453);
    }
    rt::SharedLibrary other;
    try {
        other.Function(QStringLiteral("/nonexistent/libmossmark.so"), "cWordCount");
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.Number, 48);
    }
    try {
        other.Function(QStringLiteral("libmossmark.so"), "cWordCount");  // never searched for
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.Number, 48);
    }
}

}  // namespace
