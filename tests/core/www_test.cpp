// Web links: what reaches the shell, the busy pointer around it, the book store's
// search address, and a real opener on PATH.
#include "core/logging.h"
#include "core/makersettings.h"
#include "core/modfw.h"
#include "core/www.h"
#include "platform/forms/application.h"
#include "platform/forms/screen.h"
#include "platform/runtime/error.h"
#include "platform/win32/shell.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <optional>
#include <vector>

namespace {

// One recorded shell call. The optionals tell a null argument apart from an empty one, and
// pointerDuringCall holds the mouse pointer seen inside the call.
struct ShellCall {
    win32::HWND owner;
    std::optional<QString> operation;
    QString file;
    std::optional<QString> parameters;
    std::optional<QString> directory;
    int show;
    int pointerDuringCall;
};

class WWWTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        forms::EnsureApplication();
        // Every shell call goes to this hook. It records the call and throws rt::Error(failWith)
        // when failWith is set; otherwise it returns 2.
        win32::SetShellExecuteForTests([this](win32::HWND owner, const std::optional<QString>& op,
                                              const QString& file, const std::optional<QString>& params,
                                              const std::optional<QString>& dir, int show) -> intptr_t {
            // The pointer is read during the call, which shows that the busy pointer is already
            // set when the shell runs.
            calls.push_back({owner, op, file, params, dir, show, forms::Screen().MousePointer()});
            if (failWith) throw rt::Error(failWith);
            return 2;  // "file not found": nobody looks at it
        });
    }
    void TearDown() override {
        // The hook and the store's host variable are cleared so that later tests get the real
        // shell and the default host.
        win32::SetShellExecuteForTests({});
        qunsetenv(makersettings::kBookStoreHostVariable);
        ProgramFolderTest::TearDown();
    }
    static int queued() { return testing_support::QueuedLogEntries(); }

    std::vector<ShellCall> calls;
    // 0 lets the hook return normally; any other number is thrown as an rt::Error with that
    // number.
    int failWith = 0;
};

// A web address, a mail address and a local help file are each passed on in exactly one call. The
// given handle is dropped and owner 0 is passed. The pointer is the busy one during the call and
// the default one after it.
TEST_F(WWWTest, WebSiteVisitOpensTheAddressWithTheBusyPointerShown) {
    const QString addresses[] = {
        "https://www.opalrun.example/page.html?x=1",
        "mailto:someone@opalrun.example?subject=Hi",
        programFolder() + "/Help/Index.htm",
    };
    for (const QString& address : addresses) {
        calls.clear();
        modFW::WWW().WebSiteVisit(4711, address);  // the handle goes nowhere
        ASSERT_EQ(calls.size(), 1u) << address.toStdString();
        const ShellCall& c = calls[0];
        EXPECT_EQ(c.owner, 0);
        EXPECT_EQ(c.operation, QString("open"));
        EXPECT_EQ(c.file, address) << "passed as it is, without quotes";
        EXPECT_EQ(c.parameters, std::nullopt);
        EXPECT_EQ(c.directory, QString("/")) << "the drive table's C:";
        EXPECT_EQ(c.show, win32::SW_SHOWNORMAL);
        EXPECT_EQ(c.pointerDuringCall, forms::vbArrowHourglass);
        EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);
    }
    EXPECT_EQ(queued(), 0) << "a refusal of the shell is not reported";
}

TEST_F(WWWTest, AFailingShellIsLoggedAndThePointerStillComesBack) {
    // The hook throws error 53. One entry naming WebSiteVisit of cWWW is queued, and the pointer
    // is restored all the same.
    failWith = 53;
    modFW::WWW().WebSiteVisit(0, "https://www.opalrun.example/");
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(queued(), 1);
    EXPECT_TRUE(modFW::Logging().CurrentAction().endsWith("File not found (53) in WebSiteVisit of module cWWW"))
        << modFW::Logging().CurrentAction().toStdString();
    EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);
}

// In word mode (notIsbn true), hyphens, commas and quotes become blanks, bracketed text, "The" and
// "by" go, and runs of blanks join as one %20. Example: "Hello-World [2nd ed] by Someone" gives
// "Hello%20World%20Someone". In ISBN mode the bracketed words stay.
TEST_F(WWWTest, SeekOnAmazonCleansTheSearchText) {
    const struct {
        QString search;
        bool notIsbn;
        QString keywords;
    } cases[] = {
        {"Hello-World [2nd ed] by Someone", true, "Hello%20World%20Someone"},
        {"Hello-World [2nd ed] by Someone", false, "Hello%20World%202nd%20ed%20Someone"},
        {"0-596-00712-4", false, "0%20596%2000712%204"},
        {"0-596-00712-4", true, "%20"},  // the emptied words leave one blank
        {"Gone, With \"The\" Wind", true, "Gone%20With%20Wind"},
        // "by" goes inside words too; what is left of a short first word leaves a blank.
        {"Abby Road", true, "%20Road"},
        {"Route66 Kicks", true, "%20Kicks"},
        {"Kicks on Route66", true, "Kicks%20"},
        {"BY Name", false, "BY%20Name"},  // exact comparison
        {"  spaced   out  ", false, "spaced%20out"},
        {"tab\there", false, "tab\there"},  // only blanks count
        {"", true, ""},
    };
    for (const auto& c : cases) {
        calls.clear();
        modFW::WWW().SeekOnAmazon(c.search, c.notIsbn, "tag-21");
        ASSERT_EQ(calls.size(), 1u);
        // Only the keywords and the tag vary; the host comes from the setting and the rest of the
        // query is fixed.
        EXPECT_EQ(calls[0].file, QString(makersettings::kBookStoreHost) + "/gp/search?ie=UTF8&keywords=" + c.keywords +
                                     "&tag=tag-21&index=books&linkCode=ur2&camp=1789&creative=9325")
            << c.search.toStdString() << (c.notIsbn ? " (words)" : " (ISBN)");
        EXPECT_EQ(calls[0].owner, 0);
        EXPECT_EQ(calls[0].directory, QString("/"));
    }
}

TEST_F(WWWTest, TheStoresHostIsASettingTheEnvironmentReplaces) {
    // The environment variable replaces the configured host for the store's search.
    qputenv(makersettings::kBookStoreHostVariable, "http://127.0.0.1:8931");
    modFW::WWW().SeekOnAmazon("Moby Dick", true, "");
    qputenv(makersettings::kBookStoreHostVariable, "");  // empty counts as unset
    modFW::WWW().SeekOnAmazon("Moby Dick", true, "");
    ASSERT_EQ(calls.size(), 2u);
    // "Moby" loses its "by", as in the cases above, leaving %20Dick.
    EXPECT_EQ(calls[0].file, "http://127.0.0.1:8931/gp/search?ie=UTF8&keywords=%20Dick&tag="
                             "&index=books&linkCode=ur2&camp=1789&creative=9325");
    // After the empty value the default host is back, so only the start of the address is checked.
    EXPECT_TRUE(calls[1].file.startsWith("https://www.bookstore.example/gp/search?")) << calls[1].file.toStdString();
}

// The real shell stand-in with a recording opener first on PATH.
class WWWRealShellTest : public testing_support::RecordingOpenerTest {
protected:
    void SetUp() override {
        RecordingOpenerTest::SetUp();
        forms::EnsureApplication();
    }
};

TEST_F(WWWRealShellTest, TheOpenerGetsTheAddressAndRunsInTheRootFolder) {
    // Each run of the opener records one line: "/" as the working folder, then the address between
    // '|' marks, passed as one argument.
    modFW::WWW().WebSiteVisit(0, "http://127.0.0.1:8931/WhyFree.html?opalrun");
    QStringList lines = waitForLines(1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "/|http://127.0.0.1:8931/WhyFree.html?opalrun|");

    modFW::WWW().WebSiteVisit(0, "mailto:bugs@127.0.0.1?subject=Bug%20Report&body=a b&attachment=\"\"");
    lines = waitForLines(2);
    ASSERT_EQ(lines.size(), 2);
    // This address holds a blank and quotes, so only the part up to the blank is compared, which
    // shows that the address reaches the opener.
    EXPECT_TRUE(lines[1].startsWith("/|mailto:bugs@127.0.0.1?subject=Bug%20Report&body=a")) << lines[1].toStdString();
}

}  // namespace
