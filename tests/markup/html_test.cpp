// Entity conversion, the replace primitives and the outside helper library's loading.
#include "tests/markup/htmltestsupport.h"

#include "platform/forms/msgbox.h"
#include "platform/runtime/ansi.h"

#include <QDir>
#include <QTemporaryDir>

#include <vector>

using namespace html_test;

namespace {

struct Case {
    QString input;
    QString expected;
};

}  // namespace

// Runs CharToHtml in place on each row. The rows show that a bare ampersand and an existing
// reference are left alone, and that a space between words becomes &nbsp; while a text of only
// blanks stays. Some high codes are written by name and others, such as Chr(160) or Chr(128), pass
// through unchanged.
TEST_F(HtmlFolderTest, CharToHtmlWritesTheEntitiesOfItsTable) {
    const std::vector<Case> cases = {
        {"", ""},
        {"   ", "   "},
        {"a b", "a&nbsp;b"},
        {"x<y", "x&lt;y"},
        {"x>y", "x&gt;y"},
        {"say \"hi\"", "say&nbsp;&quot;hi&quot;"},
        {"&", "&"},
        {"&amp;", "&amp;"},
        {Chr(150) + Chr(151), "&ndash;&mdash;"},
        {Chr(160) + Chr(162) + Chr(223), Chr(160) + Chr(162) + Chr(223)},
        {Chr(128) + Chr(149) + Chr(152) + Chr(159), Chr(128) + Chr(149) + Chr(152) + Chr(159)},
        {Chr(161) + Chr(163) + Chr(191), "&iexcl;&pound;&iquest;"},
        {Chr(208) + Chr(240), "&ETH;&eth;"},
        {Chr(192) + Chr(224), "&Agrave;&agrave;"},
        {Chr(215) + Chr(247), "&times;&divide;"},
        {Chr(222) + Chr(254) + Chr(255), "&THORN;&thorn;&yuml;"},
        {"abc", "abc"},
        // Only the micro sign itself: a Greek mu, which folds to it, has no code of its own.
        {QString(QChar(0x3BC)) + Chr(181), QString(QChar(0x3BC)) + "&micro;"},
    };
    // Each row works on its own copy, because CharToHtml rewrites the string it is given.
    for (const Case& c : cases) {
        QString s = c.input;
        html().CharToHtml(s);
        // The streamed input names the failing row; toStdString gives UTF-8, so high codes still
        // print readably.
        EXPECT_EQ(s, c.expected) << c.input.toStdString();
    }
    // queued() counts the log entries waiting in the test support's queue. Zero means that no
    // row's conversion logged an error.
    EXPECT_EQ(queued(), 0);
}

// Runs each code from 1 to 255 through CharToHtml and back through HtmlToChar, placed between two
// letters so that a space is treated as one inside text. It also counts how many codes the encoder
// changed. Code 0 is not part of the loop.
TEST_F(HtmlFolderTest, EveryEncodedCodeComesBackAsItsCharacter) {
    int encoded = 0;
    for (int code = 1; code <= 255; ++code) {
        const QString original = QStringLiteral("a") + Chr(code) + QStringLiteral("b");
        QString s = original;
        html().CharToHtml(s);
        // A code counts as encoded as soon as CharToHtml changes the text at all. Either way,
        // HtmlToChar must then give back exactly the original.
        if (s != original) ++encoded;
        html().HtmlToChar(s);
        EXPECT_EQ(s, original) << "code " << code;
    }
    // quot, nbsp, lt, gt, ndash, mdash and 93 Latin-1 names.
    EXPECT_EQ(encoded, 99);

    // A second pass puts all 255 codes into one text, so references that stand side by side, such
    // as &lt; followed by &gt;, must decode without disturbing each other.
    QString all;
    for (int code = 1; code <= 255; ++code) all += Chr(code);
    QString s = all;
    html().CharToHtml(s);
    html().HtmlToChar(s);
    EXPECT_EQ(s, all);
    EXPECT_EQ(queued(), 0);
}

// The decoder knows more than the encoder's table. It also reads decimal references, hex
// references with x or X, and code points above 0xFFFF, which come out as a surrogate pair in the
// QString. Names are matched with case, so &AMP; stays. &#150; gives Chr(150), the same character
// CharToHtml writes as &ndash;.
TEST_F(HtmlFolderTest, HtmlToCharDecodesNamedNumericAndHexadecimalReferences) {
    const std::vector<Case> cases = {
        {"&amp;", "&"},
        {"&lt;&gt;&quot;", "<>\""},
        {"a&nbsp;b", "a b"},
        {"&copy; &hearts; &alpha;&Omega;", QString::fromUtf8("© ♥ αΩ")},
        {"&thetasym;&zwnj;", QString::fromUtf8("\u03D1\u200C")},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#x263a;&#9731;", QString::fromUtf8("☺☃")},
        {"&#128512;", QString::fromUtf8("😀")},
        {"&#150;&#151;&#128;", Chr(150) + Chr(151) + Chr(128)},
        // Unknown, unterminated, empty and impossible references stay as they are.
        {"&foo;", "&foo;"},
        {"&AMP;", "&AMP;"},
        {"&amp", "&amp"},
        {"&amp x;", "&amp x;"},
        {"&#65", "&#65"},
        {"&#;&#x;&#0;", "&#;&#x;&#0;"},
        {"&#xD800;&#1114112;", "&#xD800;&#1114112;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&verylongname;", "&verylongname;"},
        // At the end of the text and side by side.
        {"abc&", "abc&"},
        {"abc&#", "abc&#"},
        {"&&amp;&", "&&&"},
        {"&amp;lt;", "&lt;"},
        {"x&lt;", "x<"},
    };
    for (const Case& c : cases) {
        QString s = c.input;
        html().HtmlToChar(s);
        EXPECT_EQ(s, c.expected) << c.input.toStdString();
    }
    EXPECT_EQ(queued(), 0);
}

// A text of blanks and an empty text both come back exactly as they went in.
TEST_F(HtmlFolderTest, HtmlToCharLeavesBlankTextsAlone) {
    QString s = QStringLiteral("   ");
    html().HtmlToChar(s);
    EXPECT_EQ(s, QStringLiteral("   "));
    s.clear();
    html().HtmlToChar(s);
    EXPECT_EQ(s, QString());
}

// The decoded text can take more bytes than twice the text's length in characters.
TEST_F(HtmlFolderTest, HtmlToCharHasRoomForTextsOfManyBytesPerCharacter) {
    // Each side holds 400 characters that take three bytes each in UTF-8, around one reference,
    // for 804 characters in all. In UTF-8 that is 2404 bytes, while twice the length would allow
    // only 1608.
    const QString wide = QString(400, QChar(0x20AC)) + QStringLiteral("&lt;") + QString(400, QChar(0x4E2D));
    QString s = wide;
    html().HtmlToChar(s);
    EXPECT_EQ(s, QString(400, QChar(0x20AC)) + QStringLiteral("<") + QString(400, QChar(0x4E2D)));
}

// The fixture starts with no libmossmark.so in the folder, so the first call leaves the text and
// queues one entry naming the error and the method. After InstallLibrary, the same program-wide
// instance converts the text, so a failed load is not remembered. The queue still holds one entry,
// so the second call logged nothing.
TEST_F(HtmlNoLibraryTest, AMissingLibraryLeavesTheTextAndIsTriedAgain) {
    QString s = QStringLiteral("a&lt;b");
    html().HtmlToChar(s);
    EXPECT_EQ(s, QStringLiteral("a&lt;b"));
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(lastEntry(), QStringLiteral("Error in loading DLL (48) in HtmlToChar of module cHtml"));

    InstallLibrary();
    html().HtmlToChar(s);
    EXPECT_EQ(s, QStringLiteral("a<b"));
    EXPECT_EQ(queued(), 1);
}

// The real library is copied to a .tmp name, and a system library is then put at the library's own
// path. Loading can therefore succeed while the function lookup fails.
TEST_F(HtmlNoLibraryTest, ALibraryWithoutTheFunctionRaises453) {
    // Any shared library that lacks the function will do.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOSSMARK_LIBRARY), libraryPath() + QStringLiteral(".tmp")));
    const std::vector<QString> others = {"/lib/x86_64-linux-gnu/libdl.so.2", "/usr/lib/x86_64-linux-gnu/libdl.so.2",
                                         "/lib/x86_64-linux-gnu/libm.so.6"};
    bool copied = false;
    // Stops at the first candidate that copies. QFile::copy refuses a target that already exists,
    // so this relies on the fixture starting without a file at libraryPath().
    for (const QString& other : others) {
        if (QFile::copy(other, libraryPath())) {
            copied = true;
            break;
        }
    }
    if (!copied) GTEST_SKIP() << "no small system library to stand in";
    QString s = QStringLiteral("a&lt;b");
    html().HtmlToChar(s);
    EXPECT_EQ(s, QStringLiteral("a&lt;b"));
    EXPECT_EQ(lastEntry(), QStringLiteral("Specified DLL function not found (453) in HtmlToChar of module cHtml"));
}

// A working copy of the library sits in the current folder while the program folder has none. The
// call must still fail and log once, so the lookup uses the program folder and not the current
// one. The old current folder is restored right after the call.
TEST_F(HtmlNoLibraryTest, TheLibraryIsNeverTakenFromTheCurrentFolder) {
    // A library in the current folder is not the program folder's.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOSSMARK_LIBRARY), elsewhere.path() + "/libmossmark.so"));
    const QString saved = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    QString s = QStringLiteral("a&lt;b");
    html().HtmlToChar(s);
    QDir::setCurrent(saved);
    EXPECT_EQ(s, QStringLiteral("a&lt;b"));
    EXPECT_EQ(queued(), 1);
}

// Initialise is called twice, and the second call must not show the notice again. Only the start
// and end of the prompt are checked, so the place to reinstall from, in between, is free. The
// notice is a message box, not a log entry, so nothing is queued.
TEST_F(HtmlNoLibraryTest, InitialiseTellsTheUserOnceWhenTheLibraryIsMissing) {
    std::vector<forms::MsgBoxRequest> boxes;
    const int ok = forms::vbOK;
    testing_support::RecordMessageBoxes(boxes, &ok);
    cSharedHTMLTestAccess::Initialise(html());
    cSharedHTMLTestAccess::Initialise(html());
    // The seam is reset before the ASSERT below, so an early return on failure cannot leave the
    // recorder in place for later tests.
    forms::SetMsgBoxSeam({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Prompt.startsWith(
        QStringLiteral("This program requires 'libmossmark.so' to operate correctly. Please reinstall from ")));
    EXPECT_TRUE(boxes[0].Prompt.endsWith(QStringLiteral(" to fix this problem")));
    EXPECT_EQ(boxes[0].Buttons, forms::vbOKOnly);
    EXPECT_EQ(queued(), 0);
}

// With the library present, the one-time probe shows no box and logs nothing.
TEST_F(HtmlFolderTest, InitialiseIsSilentWithTheLibrary) {
    std::vector<forms::MsgBoxRequest> boxes;
    const int ok = forms::vbOK;
    testing_support::RecordMessageBoxes(boxes, &ok);
    cSharedHTMLTestAccess::Initialise(html());
    forms::SetMsgBoxSeam({});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(queued(), 0);
}

// HTMLConstToChar works without the library. Its rules differ from HtmlToChar. &#0;, &#255;,
// &#300; and the hex &#x41; are dropped, while &#254; gives Chr(254). A reference runs to the next
// ';', and a non-digit tail before it is thrown away ("&#65 x;" gives A). An unterminated one
// stays. Some typographic codes become ASCII look-alikes. &HELLIP; and &hellip; both read as dots,
// yet &prime; and &Prime; differ and &PRIME; is left.
TEST_F(HtmlNoLibraryTest, HTMLConstToCharDecodesItsReferencesWithoutTheLibrary) {
    const std::vector<Case> cases = {
        {"&#65;", "A"},
        {"a&#0;b&#255;c&#300;d&#x41;e", "abcde"},
        {"&#65 x;", "A"},
        {"&#65", "&#65"},
        {"x&#65;y&#65", "xAy&#65"},
        {"&HELLIP;&hellip;", "......"},
        {"&BULL;", QString(QChar(0x2022))},
        {"&prime;&Prime;&PRIME;", "'\"&PRIME;"},
        {"&#8211;&#8212;", "--"},
        {"&#8230;&#8220;&#8221;&#8216;&#8217;&#8243;&#8242;", "...\"\"''\"'"},
        {"&#8364;&#8226;", QString(QChar(0x20AC)) + QChar(0x2022)},
        {"&#97;&#97;&#98;", "aab"},
        {"&#38;#65;", "A"},  // the "&" it writes makes a reference of its own
        {"&#150;", Chr(150)},
        {"&#254;", Chr(254)},
        {"   ", "   "},
    };
    for (const Case& c : cases) {
        QString s = c.input;
        html().HTMLConstToChar(s);
        EXPECT_EQ(s, c.expected) << c.input.toStdString();
    }
    EXPECT_EQ(queued(), 0);
}

// MyReplaceNoCaps and ReplaceWith_NC match with case, while ReplaceWith and MyReplace given false
// match without it. An empty search text changes nothing. CutOffNull keeps only what comes before
// the first NUL, so a leading NUL empties the text. This runs in the no-library fixture and
// nothing is queued, so none of these primitives loads the library.
TEST_F(HtmlNoLibraryTest, TheReplacePrimitives) {
    QString s = QStringLiteral("Aa");
    html().MyReplaceNoCaps(s, QStringLiteral("a"), QStringLiteral("x"));
    EXPECT_EQ(s, QStringLiteral("Ax"));
    s = QStringLiteral("Aa");
    html().MyReplace(s, QStringLiteral("a"), QStringLiteral("x"), false);
    EXPECT_EQ(s, QStringLiteral("xx"));
    s = QStringLiteral("Aa");
    html().ReplaceWith(s, QStringLiteral("a"), QStringLiteral("yy"));
    EXPECT_EQ(s, QStringLiteral("yyyy"));
    s = QStringLiteral("Aa");
    html().ReplaceWith_NC(s, QStringLiteral("A"), QStringLiteral("b"));
    EXPECT_EQ(s, QStringLiteral("ba"));
    s = QStringLiteral("aaa");
    html().ReplaceWith(s, QStringLiteral("aa"), QStringLiteral("b"));
    EXPECT_EQ(s, QStringLiteral("ba"));  // left to right, no overlaps
    html().ReplaceWith(s, QString(), QStringLiteral("z"));
    EXPECT_EQ(s, QStringLiteral("ba"));

    s = QStringLiteral("ab");
    html().CutOffNull(s);
    EXPECT_EQ(s, QStringLiteral("ab"));
    s = QString(QChar(0)) + QStringLiteral("ab");
    html().CutOffNull(s);
    EXPECT_EQ(s, QString());
    s = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    html().CutOffNull(s);
    EXPECT_EQ(s, QStringLiteral("ab"));

    // Each paragraph end is two line breaks: CR LF twice, or CR twice.
    EXPECT_EQ(html().EndParaCRLF(), QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(html().EndParaCR(), QStringLiteral("\r\r"));
    EXPECT_EQ(queued(), 0);
}

// Two calls to modFW::HTML() must return the same address, so the object is shared and not built
// anew.
TEST_F(HtmlFolderTest, TheProgramWideInstanceIsOne) {
    EXPECT_EQ(&modFW::HTML(), &modFW::HTML());
}
