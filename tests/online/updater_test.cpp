// The update checker: the version file, the newer-than rule, and the window against a
// real HTTP server on 127.0.0.1.
#include "core/delay.h"
#include "core/makersettings.h"
#include "online/internet.h"
#include "online/internetwindow.h"
#include "online/updater.h"
#include "platform/inet/inet.h"
#include "platform/runtime/app.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/locale.h"
#include "platform/win32/shell.h"
#include "tests/online/onlinetest.h"
#include "tests/online/peers.h"
#include "tests/support/layoutcheck.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace online_test;

namespace {

// Gives the site name that the expected status, log and missing-library texts embed, so the tests
// follow makersettings::MakerHost() rather than a fixed host.
QString makersettings_site() { return makersettings::MakerHost(); }

// --- The version file -------------------------------------------------------------------

class VersionFileTest : public OnlineTest {};

// Collects every out-parameter of ExtractVersionFromWebFile and its result; the zero and empty
// defaults are what a case expects for any part the parser leaves unset.
struct Read {
    int16_t major = 0, minor = 0, revision = 0;
    QString letters, address;
    bool result = false;
};

// Passes a fresh Read's fields by reference, so each call starts from zeros and empty strings, and
// only what the parser writes differs from them.
Read ReadVersionFile(fSHAREDUpdater& updater, const QString& text) {
    Read r;
    r.result = updater.ExtractVersionFromWebFile(text, r.major, r.minor, r.revision, r.letters, r.address);
    return r;
}

TEST_F(VersionFileTest, TheVersionFileReadsAsItsRulesSay) {
    fSHAREDUpdater updater;
    const struct {
        const char* text;
        int major, minor, revision;
        const char* letters;
        const char* address;
        bool result;
    } cases[] = {
        {"1.0.13\nhttp://h/Upd@@@.exe\n", 1, 0, 13, "", "http://h/Upd1013.exe", true},
        {"1.0.14b\r\nhttp://h/Upd@@@.exe\r\n", 1, 0, 14, "b", "http://h/Upd1014b.exe", true},
        {"1.0.14b\nhttp://h/@@@/@@@@x\nfurther\nlines", 1, 0, 14, "b", "http://h/1014b/1014b@x", true},
        {"2.1.0rc2\nhttp://h/plain.exe", 2, 1, 0, "rc2", "http://h/plain.exe", true},
        {"1.2.x\nu", 1, 2, 0, "", "u", true},
        {"1.2.3.4\nu", 1, 2, 3, "", "u", true},
        {"x1.2.3\nu", 0, 2, 3, "", "u", true},
        // Only two parts: no version, but the package address with three zeros.
        {"1.2\nhttp://h/@@@.exe", 0, 0, 0, "", "http://h/000.exe", false},
        // No line end at all, or nothing.
        {"1.0.13", 0, 0, 0, "", "", false},
        {"", 0, 0, 0, "", "", false},
        // A blank line 1 still has a second piece.
        {"\n\n", 0, 0, 0, "", "", false},
    };
    // Each text goes through fromLatin1, so every byte becomes one character and the CR LF cases
    // reach the parser unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Read r = ReadVersionFile(updater, QString::fromLatin1(c.text));
        EXPECT_EQ(r.major, c.major);
        EXPECT_EQ(r.minor, c.minor);
        EXPECT_EQ(r.revision, c.revision);
        EXPECT_EQ(r.letters, c.letters);
        EXPECT_EQ(r.address, c.address);
        EXPECT_EQ(r.result, c.result);
    }
}

// The letters are what follows the revision's number: the leading zeros of a published
// 1.00.0013 and a blank after the revision are no letters.
TEST_F(VersionFileTest, LeadingZerosAndATrailingBlankAreNoLetters) {
    // Each text has revision 13 written with padding zeros or blanks after it. Letters would make
    // 1.0.13 newer than itself, so reading none here keeps an equal published version from being
    // offered.
    fSHAREDUpdater updater;
    for (const char* text : {"1.00.0013\nu", "1.0.13 \nu", "1.0.13  \r\nu", "01.000.013\nu"}) {
        SCOPED_TRACE(text);
        const Read r = ReadVersionFile(updater, QString::fromLatin1(text));
        EXPECT_EQ(r.letters, "") << "[" << r.letters.toStdString() << "]";
        EXPECT_EQ(r.revision, 13);
        EXPECT_TRUE(r.result);
        // UpdateIsNewer takes the published version first and the current one second, the same
        // order as in the newer-than table below.
        EXPECT_FALSE(UpdateIsNewer({r.major, r.minor, r.revision, r.letters}, {1, 0, 13, {}}))
            << "an equal version is not newer";
    }
    // Letters after a padded revision stay letters.
    EXPECT_EQ(ReadVersionFile(updater, "1.0.0013b \nu").letters, "b");
}

// minor is preset to 7 because 70000 does not fit the int16_t out-parameter. The call still
// succeeds, logs the overflow under the name ExtractVersionFromAppVer, and leaves the preset value
// where that number would have gone.
TEST_F(VersionFileTest, ANumberOutOfRangeIsLoggedAndKeepsWhatWasPassed) {
    fSHAREDUpdater updater;
    Read r;
    r.minor = 7;
    r.result = updater.ExtractVersionFromWebFile("1.70000.3\nu", r.major, r.minor, r.revision, r.letters, r.address);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.major, 1);
    EXPECT_EQ(r.minor, 7) << "the overflowing part keeps its value";
    EXPECT_EQ(r.revision, 3);
    EXPECT_TRUE(logText().contains("Overflow(6) in ExtractVersionFromAppVer of module fSharedUpdater"))
        << logText().toStdString();
    // Halves go to the even neighbour.
    const Read half = ReadVersionFile(updater, "2.5.3.5\nu");
    EXPECT_EQ(half.major, 2);
    EXPECT_EQ(half.minor, 5);
}

TEST_F(VersionFileTest, TheNewerThanRuleOrdersNumbersThenLetters) {
    fSHAREDUpdater updater;
    // Appending a second line makes each text a complete version file, so the comparison sees
    // exactly what the parser yields, padding and letters included.
    auto version = [&](const char* text) {
        const Read r = ReadVersionFile(updater, QString::fromLatin1(text) + "\nu");
        return UpdateVersion{r.major, r.minor, r.revision, r.letters};
    };
    // Numbers are compared part by part before letters, and an equal number with letters beats one
    // without. A change of case alone (b to B) is not newer. Letters compare as text, so rc10 is
    // not newer than rc9: its 1 sorts before 9.
    const struct {
        const char* current;
        const char* published;
        bool newer;
    } cases[] = {
        {"1.0.13", "1.0.14", true},   {"1.0.13", "1.1.0", true},    {"1.9.9", "2.0.0", true},
        {"1.0.13", "1.0.13", false},  {"1.2.0", "1.1.9", false},    {"2.0.0", "1.9.9", false},
        {"1.0.13", "1.0.13a", true},  {"1.0.13a", "1.0.13", false}, {"1.0.13a", "1.0.13b", true},
        {"1.0.13b", "1.0.13B", false}, {"1.0.9rc9", "1.0.9rc10", false},
        {"1.0.13", "1.00.0013", false},
    };
    // Each pair is compared in the published-then-current order, and SCOPED_TRACE prints the pair
    // so a failure names which row broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.published);
        EXPECT_EQ(UpdateIsNewer(version(c.published), version(c.current)), c.newer);
    }
    // Printed drops the padding zeros of each part, so 1.00.0013 prints as 1.0.13, while letters
    // keep the case they were read with.
    EXPECT_EQ(version("1.0.14b").Printed(), "1.0.14b");
    EXPECT_EQ(version("1.00.0013").Printed(), "1.0.13");
}

// UpdateDetailsText replaces a text that mentions both HTML, in any case, and 404 with the unable
// text; a text with only one of the two is kept. Otherwise each LF without a CR before it becomes
// CR LF, and a lone CR, as in the final end\r, stays as it is.
TEST_F(VersionFileTest, TheDetailsTextShowsAnErrorPageAsTheServersFailure) {
    const QString unable =
        QStringLiteral("Unable to read data from server. Please check your internet settings and try again.");
    EXPECT_EQ(UpdateDetailsText("<HTML><body>Error 404</body></HTML>"), unable);
    EXPECT_EQ(UpdateDetailsText("404 ... Html"), unable);
    EXPECT_EQ(UpdateDetailsText("Fixed 404 crashes\n"), "Fixed 404 crashes\r\n");
    EXPECT_EQ(UpdateDetailsText("<html>new\nlook</html>"), "<html>new\r\nlook</html>");
    // Only a line feed without its CR gains one.
    EXPECT_EQ(UpdateDetailsText("a\r\nb\nc"), "a\r\nb\r\nc");
    EXPECT_EQ(UpdateDetailsText("1.0.14\r\nFixed\r\n\r\n\nend\r"), "1.0.14\r\nFixed\r\n\r\n\r\nend\r");
    EXPECT_EQ(UpdateDetailsText("\nx"), "\r\nx");
    // Nothing came: the fetch failed or the server answered with an error status.
    EXPECT_EQ(UpdateDetailsText(""), unable);
}

// --- The window against a server --------------------------------------------------------

class UpdaterTest : public OnlineTest {
protected:
    // One HttpPeer serves the whole suite, so a file Put by one test is still served to later
    // tests; details.txt is Put anew before each use.
    static void SetUpTestSuite() { http = new HttpPeer(); }
    static void TearDownTestSuite() {
        delete http;
        http = nullptr;
    }
    // Every test gets a new updater whose callbacks record into statuses and events. The
    // shell-execute seam records each file it is asked to open and returns 42 without opening
    // anything, so the download tests can show that no package is run.
    void SetUp() override {
        OnlineTest::SetUp();
        updater = std::make_shared<fSHAREDUpdater>();
        updater->StatusChanged = [this](const QString& s) { statuses << s; };
        updater->Finished = [this] { events << "Finished"; };
        updater->FormClosed = [this] { events << "FormClosed"; };
        updater->InstallFile = [this] { events << "InstallFile"; };
        win32::SetShellExecuteForTests([this](win32::HWND, const std::optional<QString>&, const QString& file,
                                              const std::optional<QString>&, const std::optional<QString>&, int) {
            opened << file;
            return intptr_t(42);
        });
    }
    // Release runs before the shared pointer is dropped. The modal and shell seams and the failing
    // library start are reset, so no test's replacement reaches the next one.
    void TearDown() override {
        if (updater) updater->Release();
        updater.reset();
        forms::SetModalSeam({});
        win32::SetShellExecuteForTests({});
        inet::Inet::FailStartForTests(false);
        OnlineTest::TearDown();
    }
    // A version file served under `name`; its address.
    QString Serve(const QString& name, const QByteArray& text) {
        http->Put(name, text);
        // Files stored with Put are reached under /versions/; Package shows the same peer serving
        // a stored file under /file/ as well.
        return http->Url("/versions/" + name);
    }
    // Clears statuses so front() and back() refer to this check alone. The details address is
    // fixed, and the default current version 1.0.13 makes the 1.0.13 files read as up to date and
    // 1.0.14 as newer.
    bool Check(const QString& url, const QString& current = QStringLiteral("1.0.13"), bool suppress = false) {
        statuses.clear();
        return updater->CheckForUpdate(suppress, url, http->Url("/versions/details.txt"), "OpalrunUpd.exe", current);
    }
    QString Package() const { return http->Url("/file/OpalrunUpd.exe"); }
    // A transfer of the checker runs (looked at without loading its window).
    bool Transferring() const {
        // The null test matters because tests release and reset updater from inside the very wait
        // this condition is polled for.
        return updater && updater->Internet().Window().IsLoaded() && updater->Internet().Connected();
    }
    // The action runs once the checker's transfer is under way.
    void WhileTransferring(std::function<void()> action) {
        testing_support::WhenTrue([this] { return Transferring(); }, std::move(action));
    }
    QString StatusLine() const { return statuses.isEmpty() ? QString("<none>") : statuses.back(); }
    // A check of a stalling server by the checker that only `watch` names now (its owner
    // let go): it answers false within the time allowed, and no window of the checker is
    // loaded when it returns (`why` says which). The checker goes with the check.
    void CheckAfterLettingGo(const std::weak_ptr<fSHAREDUpdater>& watch, bool suppress, const QElapsedTimer& clock,
                             const char* why) {
        // The lock takes the only strong reference. It lives until this function returns, so the
        // updater is destroyed right then and the caller's expiry checks can see it gone.
        std::shared_ptr<fSHAREDUpdater> held = watch.lock();
        // suppress is passed through, so both the shown and the quiet path are checked to load no
        // window after the release.
        EXPECT_FALSE(held->CheckForUpdate(suppress, http->Url("/stall"), http->Url("/x"), "OpalrunUpd.exe", "1.0.13"));
        EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
        // On failure the message adds the name of the first form still loaded.
        EXPECT_TRUE(forms::Forms().empty())
            << why << (forms::Forms().empty() ? "" : forms::Forms()[0]->Name().toStdString());
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite; every test of the suite shares
    // it.
    static HttpPeer* http;
    std::shared_ptr<fSHAREDUpdater> updater;
    // statuses holds each StatusChanged text; events holds Finished, FormClosed and InstallFile in
    // the order raised; opened holds each file passed to the shell seam.
    QStringList statuses, events, opened;
};
HttpPeer* UpdaterTest::http = nullptr;

// Only the freshly built updater is examined: captions, sizes and button states are read without
// any check having run, and the window is still hidden.
TEST_F(UpdaterTest, TheWindowLoadsWithItsControlsAndTheStoredBox) {
    fSHAREDUpdater& u = *updater;
    EXPECT_EQ(u.Caption(), "Opalrun Updater");
    EXPECT_EQ(u.lblProgram.Caption(), "Opalrun version " + modFW::Subs().AppVersion());
    EXPECT_EQ(u.chkDisableAutoUpdate.Value(), forms::vbChecked) << "ticked while the key is absent";
    EXPECT_EQ(u.ScaleWidth(), 7440);
    EXPECT_EQ(u.ScaleHeight(), 4290) << "the lowest row fits";
    EXPECT_EQ(u.BorderStyle(), forms::vbFixedSingle);
    EXPECT_FALSE(u.MinButton());
    EXPECT_FALSE(u.MaxButton());
    EXPECT_EQ(u.Label2.Caption(),
              "Privacy Guarantee: No information is sent from your computer when you check for updates.");
    EXPECT_EQ(u.Label1.Caption(), "You have:");
    EXPECT_EQ(u.Label1.Alignment(), forms::vbRightJustify);
    EXPECT_EQ(u.Label3.Caption(), "Status:");
    EXPECT_EQ(u.lblUpdate.Left(), 1215);
    EXPECT_EQ(u.lblUpdate.Top(), 495);
    EXPECT_FALSE(u.cmdCheckAgain.Enabled());
    EXPECT_FALSE(u.cmdShowDetail.Enabled());
    EXPECT_TRUE(u.cmdDownload.Enabled());
    EXPECT_FALSE(u.txtDetails.Visible());
    EXPECT_TRUE(u.txtDetails.Locked());
    EXPECT_EQ(u.cmdShowDetail.ToolTipText(), "Reads details of the latest version from the server");
    EXPECT_EQ(u.cmdDownload.Caption(), "Download Only");
    EXPECT_EQ(u.cmdDownloadInstall.Caption(), "Download and Install");
    // The right edge of the last button, 7350, stays inside the scale width of 7440 checked above.
    EXPECT_EQ(u.cmdDownloadInstall.Left() + u.cmdDownloadInstall.Width(), 7350);
    EXPECT_EQ(u.chkDisableAutoUpdate.Caption(), "Disable automatic checking");
    EXPECT_FALSE(u.Visible()) << "nothing shows until a check";

    // The stored DisableAutoUpdateCheck value decides the box on each load. False and "0" untick
    // it and "-1" ticks it. "maybe" cannot be converted, so it ticks the box and logs a type
    // mismatch from Form_Load.
    const struct {
        rt::Variant stored;
        int value;
        bool logged;
    } cases[] = {{rt::Variant(false), forms::vbUnchecked, false},
                 {rt::Variant("0"), forms::vbUnchecked, false},
                 {rt::Variant("-1"), forms::vbChecked, false},
                 {rt::Variant("maybe"), forms::vbChecked, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.CStr().toStdString());
        settings().sSet("DisableAutoUpdateCheck", c.stored);
        // Unloading makes the next access to the box load the window again, so its value is read
        // from the setting just stored.
        u.Unload();
        EXPECT_EQ(u.chkDisableAutoUpdate.Value(), c.value);
        EXPECT_EQ(logText().contains("13-Type mismatch in Form_Load of module fSharedUpdater"), c.logged);
    }
}

// In this desktop's font every caption of the window can be read whole (the notice's
// second line too) and every control lies inside its container and the window.
TEST_F(UpdaterTest, EveryCaptionFitsAndEveryControlLiesInsideTheWindow) {
    // The layout is measured only when DesktopFontProblem reports nothing; otherwise its text is
    // printed and the test stops.
    const QString font = testing_support::DesktopFontProblem();
    ASSERT_TRUE(font.isEmpty()) << font.toStdString();
    http->Put("details.txt", "1.0.14\nFixed the tray icon\n");
    // The check, with details.txt served, shows the window and enables the details button, so the
    // click can fill and show txtDetails before the layout is measured.
    Check(Serve("layout.txt", "1.0.14\n" + Package().toUtf8()));
    ASSERT_TRUE(updater->Visible());
    updater->cmdShowDetail.PerformClick();
    ASSERT_TRUE(updater->txtDetails.Visible());
    // DoEvents lets the newly shown details box be laid out before anything is measured.
    forms::DoEvents();
    int checked = 0;
    const QStringList problems = testing_support::LayoutProblems(updater->ClientWidget(), &checked);
    // The count pins how many controls LayoutProblems looked at, so a control dropped from the
    // walk fails even when no problem is reported.
    EXPECT_EQ(checked, 13);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    // What the window gave its controls reads back as it was given.
    EXPECT_EQ(updater->Label2.Top(), 100);
    EXPECT_EQ(updater->Label2.Height(), 420);
}

// The same, and the status box's longest text, in the fonts of real desktops at scale 1
// and 2.
TEST_F(UpdaterTest, TheLayoutHoldsInTheFontsAndScalesOfRealDesktops) {
    QStringList missing;
    // Both named tests run under each desktop font and scale, joined by ':' into one gtest filter.
    // Failures are checked before the skip, so a missing font never hides a failure under the
    // fonts that are installed.
    const QStringList failures = testing_support::RunLayoutUnderDesktopFonts(
        "UpdaterTest.EveryCaptionFitsAndEveryControlLiesInsideTheWindow:"
        "UpdaterTest.WithoutAWorkingTransferLibraryTheStatusNamesIt",
        &missing);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed here: " << missing.join(", ").toStdString();
}

// Each case fetches one address and names the caption, its colour, the last status line and the
// result; a failed transfer also names the reason shown in brackets. The loop also checks that
// only an answer is recorded as a check and that a failed fetch leaves the package address
// untouched.
TEST_F(UpdaterTest, EachOutcomeHasItsCaptionColourAndStatus) {
    const QString site = makersettings_site();
    http->Put("OpalrunUpd.exe", QByteArray(100, 'p'));
    http->Put("error.html", "<HTML><body><h1>404 Not Found</h1></body></HTML>");
    http->Put("busy.txt", "Service unavailable\nhttp://elsewhere/retry-later\n");
    http->Put("denied.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
                            "<Message>Access Denied</Message></Error>");
    // A port from FreePort with nothing listening on it gives the refused-connection case its
    // address.
    const QString refused = "http://127.0.0.1:" + QString::number(FreePort()) + "/versions/x.txt";
    const QString failed = "Update check failed. Visit " + site + " to update this program manually.";
    const struct {
        const char* name;
        QString url;
        const char* caption;
        int32_t colour;
        QString status;
        bool result;
        const char* reason = nullptr;  // why the transfer failed, after the status in brackets
    } cases[] = {
        {"newer", Serve("newer.txt", "1.0.14b\r\n" + Package().toUtf8() + "\r\n"), "Version 1.0.14B is available!",
         0x8000, "", true},
        {"same", Serve("same.txt", "1.0.13\n" + Package().toUtf8() + "\n"), "You're up to date!", 0xC0,
         "Latest available version is 1.0.13", false},
        {"older", Serve("older.txt", "1.0.9\n" + Package().toUtf8()), "You're up to date!", 0xC0,
         "Latest available version is 1.0.9", false},
        {"padded", Serve("padded.txt", "1.00.0013\n" + Package().toUtf8()), "You're up to date!", 0xC0,
         "Latest available version is 1.0.13", false},
        {"an HTML error page", http->Url("/status/404/error.html"), "Could not retrieve update status", 0xC0, failed,
         false, "The server answered with status 404)"},
        // Error statuses with short bodies that read like a version file are no answer.
        {"a plain 404", http->Url("/nothing/here"), "Could not retrieve update status", 0xC0, failed, false,
         "The server answered with status 404)"},
        {"an empty 404", http->Url("/code/404"), "Could not retrieve update status", 0xC0, failed, false,
         "The server answered with status 404)"},
        {"a 503 of two lines", http->Url("/status/503/busy.txt"), "Could not retrieve update status", 0xC0, failed,
         false, "The server answered with status 503)"},
        {"an object store's 403", http->Url("/status/403/denied.xml"), "Could not retrieve update status", 0xC0,
         failed, false, "The server answered with status 403)"},
        {"an endless version file", http->Url("/endless"), "Could not retrieve update status", 0xC0, failed, false,
         "The response is larger than"},
        {"an empty answer", http->Url("/empty"), "Could not retrieve update status", 0xC0, failed, false},
        {"a refused connection", refused, "Could not retrieve update status", 0xC0, failed, false,
         "Failed to connect to 127.0.0.1 port"},
        {"no package line", Serve("oneline.txt", "1.0.14"), "Could not read update status from file", 0xC0,
         "Update check failed, could not read download filename", false},
        // What answers in place of the version file (a network that wants a sign-in first)
        // or a version that cannot be held is no answer; a byte-order mark is no part of it.
        {"a sign-in page", Serve("portal.txt", "Please sign in to use this network\nhttp://portal/login\n"),
         "Could not retrieve update status", 0xC0, failed, false},
        {"three parts without numbers", Serve("words.txt", "Welcome. Please sign in. Thanks\nhttp://portal/\n"),
         "Could not retrieve update status", 0xC0, failed, false},
        {"an overflowing version", Serve("huge.txt", "99999.0.0\n" + Package().toUtf8()),
         "Could not retrieve update status", 0xC0, failed, false},
        {"a byte-order mark", Serve("bom.txt", "\xEF\xBB\xBF" "1.0.14\r\n" + Package().toUtf8()),
         "Version 1.0.14 is available!", 0x8000, "", true},
    };
    // The last check's record is deleted first, so its presence afterwards comes from this case
    // only.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        settings().DeleteSettingByName("LastUpdateCheck");
        // Kept so a case that gives no answer can be shown to leave ProgURL as it found it.
        const QString addressBefore = updater->ProgURL;
        const bool result = Check(c.url);
        EXPECT_EQ(result, c.result);
        // A case counts as answered when it shows the success colour or a You're up to date
        // caption; failed fetches and unreadable files do not.
        const bool answered = c.colour == 0x8000 || QString(c.caption).startsWith("You");
        EXPECT_EQ(settings().IsSettingPresent("LastUpdateCheck"), answered) << "only an answer counts as a check";
        if (!answered) {
            EXPECT_EQ(updater->ProgURL, addressBefore);
        }
        // A letter in the version is shown in capitals in the caption: the served 1.0.14b gives
        // Version 1.0.14B, and that newer case ends with an empty status.
        EXPECT_EQ(updater->lblUpdate.Caption(), c.caption);
        EXPECT_EQ(updater->lblUpdate.ForeColor(), c.colour);
        ASSERT_GE(statuses.size(), 2);
        EXPECT_EQ(statuses.front(), "Checking for update");
        // With a reason, the last status must be the failed text, a space, an opening bracket and
        // the reason, and must end with a closing bracket; the reason's tail, such as a port or a
        // size, is left open.
        if (c.reason) {
            EXPECT_TRUE(statuses.back().startsWith(c.status + " (" + c.reason) && statuses.back().endsWith(")"))
                << statuses.back().toStdString();
        } else {
            EXPECT_EQ(statuses.back(), c.status);
        }
        // Data retrieved appears whenever a body was fetched and read, including the file without
        // a package line, but not for failed fetches or for rejected bodies such as the sign-in
        // page.
        EXPECT_EQ(statuses.contains("Data retrieved"), c.colour == 0x8000 || QString(c.caption).startsWith("You") ||
                                                           QString(c.caption).startsWith("Could not read"));
        // Each check raises Finished once and nothing else, whatever the outcome.
        EXPECT_EQ(events, QStringList{"Finished"});
        EXPECT_TRUE(updater->Visible()) << "shown modeless";
        EXPECT_TRUE(updater->cmdCheckAgain.Enabled());
        EXPECT_TRUE(updater->cmdShowDetail.Enabled());
    }
    // The longest status line is printed whole, smaller where it must be.
    Check("http://127.0.0.1:" + QString::number(FreePort()) + "/v.txt");
    EXPECT_LE(updater->picStatus.TextWidth(failed), updater->picStatus.ScaleWidth());
    // A file without a package line keeps the address of the last one that had it.
    EXPECT_EQ(updater->ProgURL, Package());
    EXPECT_EQ(updater->UpdateFilename, "OpalrunUpd.exe");
    // The log keeps the up-to-date message with its version and the failure message with the site,
    // but no such message for a newer version.
    EXPECT_TRUE(logText().contains("Already up to date (Available version is 1.0.13)"));
    EXPECT_TRUE(logText().contains("Could not retrieve information from the update server."));
    EXPECT_TRUE(logText().contains("Please visit " + site + " to see if an update is available."));
    EXPECT_FALSE(logText().contains("(Available version is 1.0.14B)")) << "a newer version is not logged as such";
}

// A check that finds a newer version stores today as DD/MMM/YYYY text, and one that finds none
// stores the day number as a Long. DoCheckNow reads both forms: it is true when nothing is stored
// or the stored day is eight days back, and false for today or three days back.
TEST_F(UpdaterTest, TheLastCheckIsRecordedAsADateOrADayNumber) {
    const QString newer = Serve("n.txt", "1.0.14\n" + Package().toUtf8());
    const QString same = Serve("s.txt", "1.0.13\n" + Package().toUtf8());
    EXPECT_TRUE(updater->DoCheckNow()) << "never checked";
    EXPECT_TRUE(Check(newer));
    const rt::Variant date = settings().sGet("LastUpdateCheck");
    EXPECT_EQ(date.CStr(), rt::FormatDateTokens(rt::Now(), "DD/MMM/YYYY"));
    EXPECT_TRUE(date.CStr().contains('/'));
    EXPECT_FALSE(updater->DoCheckNow()) << "a check today";

    EXPECT_FALSE(Check(same));
    // The expected day number is today's serial rounded half to even, as an int32_t, the same
    // value the check is required to store.
    const int32_t today = static_cast<int32_t>(rt::RoundHalfEven(rt::Now().serial));
    EXPECT_EQ(settings().sGet("LastUpdateCheck").VarType(), rt::vbLong);
    EXPECT_EQ(settings().sGet("LastUpdateCheck").CLng(), today);
    EXPECT_FALSE(updater->DoCheckNow());

    settings().sSet("LastUpdateCheck", rt::FormatDateTokens(rt::Date{rt::Now().serial - 8}, "DD/MMM/YYYY"));
    EXPECT_TRUE(updater->DoCheckNow()) << "a week and more ago";
    settings().sSet("LastUpdateCheck", rt::Variant::Long(today - 3));
    EXPECT_FALSE(updater->DoCheckNow());
}

// The current version passed to the check replaces the program's own in lblProgram and in the
// comparison, so 1.5.0 is not newer than 2.0.0.
TEST_F(UpdaterTest, AnotherCurrentVersionShowsAndCheckAgainComparesWithTheProgramsOwn) {
    const QString url = Serve("v2.txt", "1.5.0\n" + Package().toUtf8());
    EXPECT_FALSE(Check(url, "2.0.0"));
    EXPECT_EQ(updater->lblProgram.Caption(), "Version 2.0.0");
    EXPECT_EQ(updater->lblUpdate.Caption(), "You're up to date!");
    statuses.clear();
    updater->cmdCheckAgain.PerformClick();
    // The program's own version is 1.0.0 or so: 1.5.0 is newer.
    EXPECT_EQ(updater->lblUpdate.Caption(), "Version 1.5.0 is available!");
}

// The library start is made to fail before this separate updater is built, and only its statuses
// are recorded.
TEST_F(UpdaterTest, WithoutAWorkingTransferLibraryTheStatusNamesIt) {
    const QString font = testing_support::DesktopFontProblem();
    ASSERT_TRUE(font.isEmpty()) << font.toStdString();
    inet::Inet::FailStartForTests(true);
    auto fresh = std::make_shared<fSHAREDUpdater>();
    fresh->StatusChanged = [this](const QString& s) { statuses << s; };
    const QString url = Serve("same2.txt", "1.0.13\n" + Package().toUtf8());
    EXPECT_FALSE(fresh->CheckForUpdate(false, url, url, "OpalrunUpd.exe", "1.0.13"));
    // InternetMissing records the failed start, and the status names the library and the site's
    // runtimes page instead of the generic failure.
    EXPECT_TRUE(fresh->InternetMissing);
    const QString text = "The internet transfer library (libcurl) is missing or outdated. Visit the Runtimes page on " +
                         makersettings_site() + " to download an updated version.";
    EXPECT_EQ(StatusLine(), text);
    EXPECT_EQ(fresh->lblUpdate.Caption(), "Could not retrieve update status");
    // The whole text can be read: it is drawn clear of the box's edges, in a box that
    // stays clear of the details box and of the buttons beside it.
    {
        forms::PictureBox& box = fresh->picStatus;
        const QImage drawn = box.Image();
        // The top-left pixel is taken as the background colour that every other pixel is compared
        // with.
        const QColor paper = drawn.pixelColor(0, 0);
        auto inkInColumn = [&](int x) {
            for (int y = 0; y < drawn.height(); ++y)
                if (drawn.pixelColor(x, y) != paper) return true;
            return false;
        };
        auto inkInRow = [&](int y) {
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y) != paper) return true;
            return false;
        };
        int inked = 0;
        // Counts the columns that hold any ink; more than half of them must, so a blank or
        // much-clipped text fails.
        for (int x = 0; x < drawn.width(); ++x) inked += inkInColumn(x);
        EXPECT_GT(inked, drawn.width() / 2) << "the text is drawn";
        // Two columns at each side, and the top and bottom rows, must be blank, so no glyph
        // touches an edge of the box.
        EXPECT_FALSE(inkInColumn(0) || inkInColumn(1)) << "cut at the left";
        EXPECT_FALSE(inkInColumn(drawn.width() - 1) || inkInColumn(drawn.width() - 2)) << "cut at the right";
        EXPECT_FALSE(inkInRow(0) || inkInRow(drawn.height() - 1)) << "cut at the top or the bottom";
        // The box must end above the details box and start below both the Check Again button and
        // Frame1.
        EXPECT_LE(box.Top() + box.Height(), fresh->txtDetails.Top());
        EXPECT_GE(box.Top(), fresh->cmdCheckAgain.Top() + fresh->cmdCheckAgain.Height());
        EXPECT_GE(box.Top(), fresh->Frame1.Top() + fresh->Frame1.Height());
    }
    // The library start is restored before the second check, and the same missing-library status
    // still comes, so the flag is not read again.
    inet::Inet::FailStartForTests(false);
    // The flag stays for the window's life.
    statuses.clear();
    fresh->CheckForUpdate(false, url, url, "OpalrunUpd.exe", "1.0.13");
    EXPECT_EQ(StatusLine(), text);
    EXPECT_TRUE(logText().contains("The internet transfer library (libcurl) is missing or outdated"));
    // TearDown releases only updater, so this second one is released here.
    fresh->Release();
}

// A quiet check with nothing newer asks nothing and shows nothing. With something newer it asks
// one Yes/No question: No leaves the window hidden, and Yes shows it through the modal seam.
TEST_F(UpdaterTest, ASuppressedCheckAsksOnlyWhenANewerVersionExists) {
    const QString newer = Serve("n2.txt", "1.0.14\n" + Package().toUtf8());
    const QString same = Serve("s2.txt", "1.0.13\n" + Package().toUtf8());
    std::vector<QString> modal;
    // The seam records each form shown modally and then hides it.
    forms::SetModalSeam([&](forms::Form& f) {
        modal.push_back(f.Name());
        f.Hide();
    });
    EXPECT_FALSE(Check(same, "1.0.13", true));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(updater->Visible()) << "a suppressed check shows nothing";

    // answer is the reply the question receives in this part.
    answer = forms::vbNo;
    EXPECT_TRUE(Check(newer, "1.0.13", true));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt, "An update is available. Would you like to view the details now?");
    EXPECT_EQ(boxes[0].ButtonSet(), forms::vbYesNo);
    EXPECT_EQ(boxes[0].Title, "Opalrun");
    EXPECT_TRUE(modal.empty());
    EXPECT_FALSE(updater->Visible());

    answer = forms::vbYes;
    EXPECT_TRUE(Check(newer, "1.0.13", true));
    EXPECT_EQ(modal, std::vector<QString>{"fSHAREDUpdater"}) << "Yes shows the window modally";

    // A check while a modal window is open goes on as a suppressed one.
    boxes.clear();
    answer = forms::vbNo;
    // This seam runs a check that is not suppressed while another modal form is open; it must
    // still ask its question once and return true.
    forms::SetModalSeam([&](forms::Form& f) {
        EXPECT_TRUE(Check(newer, "1.0.13", false));
        f.Hide();
    });
    // The window is hidden first, so it is not visible when the check runs inside the other form's
    // modal showing.
    updater->Hide();
    auto other = std::make_unique<fSHAREDInternet>();
    other->Show(forms::vbModal);
    other->Unload();
    EXPECT_EQ(boxes.size(), 1u) << "the question of a suppressed check";
    EXPECT_FALSE(logText().contains("401-")) << "no log entry for the refused showing";
}

// The details button fetches DetailsURL into txtDetails, turning LF endings into CR LF. For each
// failing address the box holds the unable text, a blank line and the reason, and the last log
// line gives that reason with the procedure's name.
TEST_F(UpdaterTest, ShowVersionDetailsFetchesTheDetailsFile) {
    http->Put("details.txt", "1.0.14\nFixed the tray icon\n");
    http->Put("gone.html", "<html><head><title>404 Not Found</title></head></html>");
    Check(Serve("d.txt", "1.0.14\n" + Package().toUtf8()));
    updater->cmdShowDetail.PerformClick();
    EXPECT_TRUE(updater->txtDetails.Visible());
    EXPECT_EQ(updater->txtDetails.Text(), "1.0.14\r\nFixed the tray icon\r\n");

    // Lines that end with CR LF are shown as they are.
    http->Put("crlf.txt", "1.0.14\r\nFixed the tray icon\r\n");
    // DetailsURL is set directly, and the next click fetches whatever address it holds.
    updater->DetailsURL = http->Url("/versions/crlf.txt");
    updater->cmdShowDetail.PerformClick();
    EXPECT_EQ(updater->txtDetails.Text(), "1.0.14\r\nFixed the tray icon\r\n");

    // An error page, or any answer whose status is no success, is the server's failure.
    http->Put("denied.xml", "<?xml version=\"1.0\"?>\n<Error><Code>AccessDenied</Code></Error>");
    // The box says why after the text (and the log has it too).
    const struct {
        const char* where;
        int status;
    } failures[] = {{"/status/404/gone.html", 404}, {"/status/403/denied.xml", 403}, {"/code/503", 503}, {"/code/404", 404}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.where);
        updater->DetailsURL = http->Url(f.where);
        updater->cmdShowDetail.PerformClick();
        // The reason names the status the peer answered with, e.g. 403 for /status/403/denied.xml.
        const QString reason = "The server answered with status " + QString::number(f.status);
        EXPECT_EQ(updater->txtDetails.Text(),
                  "Unable to read data from server. Please check your internet settings and try again.\r\n\r\n" +
                      reason);
        EXPECT_TRUE(logged().last().startsWith("The transfer failed: " + reason + " in cmdShowDetail_Click"))
            << logged().last().toStdString();
    }
}

// The seam records the name and caption of each modal form; after the click, no fSHAREDProxy form
// remains in the forms list.
TEST_F(UpdaterTest, ProxySetupOpensTheProxyDialogModally) {
    std::vector<QString> modal;
    forms::SetModalSeam([&](forms::Form& f) {
        modal.push_back(f.Name() + ": " + f.Caption());
        f.Hide();
    });
    updater->Show();
    updater->cmdProxy.PerformClick();
    EXPECT_EQ(modal, std::vector<QString>{"fSHAREDProxy: Proxy Setup"});
    for (forms::Form* f : forms::Forms()) EXPECT_NE(f->Name(), "fSHAREDProxy") << "unloaded after use";
}

// The close box stores the unticked box and raises FormClosed. Exit stores the ticked one, raises
// FormClosed again and logs that automatic checking is disabled. An Unload from code stores
// nothing and raises nothing, so events ends with exactly two entries.
TEST_F(UpdaterTest, TheCloseBoxAndExitStoreTheBoxButUnloadingInCodeDoesNot) {
    updater->Show();
    updater->chkDisableAutoUpdate.SetValue(forms::vbUnchecked);
    updater->Window()->close();
    // DoEvents delivers the close, so the unload and the store happen before the expectations run.
    forms::DoEvents();
    EXPECT_FALSE(updater->IsLoaded());
    EXPECT_EQ(events, QStringList{"FormClosed"});
    EXPECT_FALSE(settings().sGet("DisableAutoUpdateCheck").CBool());
    EXPECT_FALSE(updater->NoAutoCheck());

    updater->chkDisableAutoUpdate.SetValue(forms::vbChecked);  // loads it again
    updater->cmdExit.PerformClick();
    EXPECT_FALSE(updater->IsLoaded());
    EXPECT_TRUE(settings().sGet("DisableAutoUpdateCheck").CBool());
    EXPECT_TRUE(updater->NoAutoCheck());
    EXPECT_TRUE(logText().contains("Automatic update check is disabled"));

    updater->chkDisableAutoUpdate.SetValue(forms::vbUnchecked);
    updater->Unload();
    EXPECT_TRUE(settings().sGet("DisableAutoUpdateCheck").CBool()) << "the program's own unloading stores nothing";
    EXPECT_EQ(events.size(), 2);
}

// A check started during another check's fetch ends that fetch: the outer check on /stall returns
// false well within a minute. inner becomes true only if the inner check ran and returned false on
// its up-to-date file.
TEST_F(UpdaterTest, ACheckDuringAnotherCancelsItAndStopAllEndsAWait) {
    const QString same = Serve("s3.txt", "1.0.13\n" + Package().toUtf8());
    QElapsedTimer clock;
    clock.start();
    bool inner = false;
    WhileTransferring([&] { inner = !Check(same); });
    EXPECT_FALSE(Check(http->Url("/stall")));
    EXPECT_TRUE(inner);
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs) << "the stalled fetch ended with the second check";

    clock.restart();
    // StopAll during the fetch ends it; the check then fails, sets the failure caption and leaves
    // its window hidden.
    WhileTransferring([&] { updater->StopAll(); });
    EXPECT_FALSE(Check(http->Url("/stall")));
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    EXPECT_EQ(updater->lblUpdate.Caption(), "Could not retrieve update status");
    EXPECT_FALSE(updater->Visible()) << "a check that goes on after StopAll loads the window hidden";
}

// The owner lets go during a wait (the tray's Quit), or the program is shut down: the
// wait ends, nothing is reported, and no window of the checker stays loaded.
TEST_F(UpdaterTest, ReleasingOrAShutdownEndsAWaitWithoutLoadingAWindow) {
    QElapsedTimer clock;
    clock.start();
    // watch observes the updater without keeping it alive, so its expiry shows when the last
    // holder let go.
    std::weak_ptr<fSHAREDUpdater> watch = updater;
    WhileTransferring([&] {
        updater->Release();
        updater.reset();
        EXPECT_FALSE(watch.expired()) << "the waiting check holds the object";
    });
    CheckAfterLettingGo(watch, false, clock, "the check loaded no window again after its wait: ");
    EXPECT_TRUE(watch.expired()) << "gone once the check returned";
    EXPECT_TRUE(forms::Forms().empty());
    EXPECT_FALSE(logText().contains("Could not retrieve information"));

    // A download that is let go.
    updater = std::make_shared<fSHAREDUpdater>();
    // The download runs on a slow address. The click goes through a temporary from lock(), which
    // keeps the updater alive until the end of that statement; afterwards it is gone, no package
    // file exists and no box was shown.
    updater->ProgURL = http->Url("/slow/50000/50");
    updater->UpdateFilename = "OpalrunUpd.exe";
    updater->Show();
    watch = updater;
    WhileTransferring([&] {
        updater->Release();
        updater.reset();
    });
    clock.restart();
    watch.lock()->cmdDownload.PerformClick();
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(forms::Forms().empty());
    EXPECT_FALSE(QFileInfo::exists(path("OpalrunUpd.exe")));
    EXPECT_TRUE(boxes.empty());

    // A shutdown asked for during the wait.
    updater = std::make_shared<fSHAREDUpdater>();
    // A shutdown requested during the wait ends the check with only its first status, and no
    // failure is logged; CarryOutShutdown then leaves no form loaded.
    updater->StatusChanged = [this](const QString& s) { statuses << s; };
    clock.restart();
    WhileTransferring([] { forms::RequestShutdown(); });
    EXPECT_FALSE(Check(http->Url("/stall")));
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    EXPECT_FALSE(logText().contains("Could not retrieve information"));
    EXPECT_EQ(statuses, QStringList{"Checking for update"});
    forms::CarryOutShutdown();
    EXPECT_TRUE(forms::Forms().empty()) << "the shutdown unloads the windows";
}

// The cancel that begins a check draws its progress, and the drawing pumps events once a
// quarter of a second has passed since it last did: a Release or a second check that runs
// in that pump ends the first check before it asks for anything, and loads nothing again.
TEST_F(UpdaterTest, WhatRunsInAPumpOfTheSetUpEndsTheCheckBeforeItsRequest) {
    // Lets the progress drawing's pump interval pass, so that its next call pumps.
    const auto pumpDue = [] {
        // Waits in 50 ms steps until 300 ms have passed, more than the quarter second, so the
        // progress drawing's next call pumps events.
        QElapsedTimer passed;
        passed.start();
        while (passed.elapsed() < 300) forms::WaitForEvents(50);
    };
    QElapsedTimer clock;

    // The owner lets go.
    std::weak_ptr<fSHAREDUpdater> watch = updater;
    pumpDue();
    // The zero-delay timer runs at the first event pump, which is the progress drawing's pump in
    // the check's set-up.
    QTimer::singleShot(0, [&] {
        updater->Release();
        updater.reset();
    });
    clock.start();
    // The check is suppressed here, so any window loaded again after the release would be hidden
    // but still listed by forms::Forms().
    CheckAfterLettingGo(watch, true, clock, "no window of the checker was loaded again: ");
    EXPECT_TRUE(watch.expired());

    // A download let go in the pump of its busy pointer.
    updater = std::make_shared<fSHAREDUpdater>();
    // The download address stalls, so the time bound shows that no transfer was started once the
    // release ran in the busy pointer's pump.
    updater->ProgURL = http->Url("/stall");
    updater->UpdateFilename = "OpalrunUpd.exe";
    watch = updater;
    pumpDue();
    QTimer::singleShot(0, [&] {
        updater->Release();
        updater.reset();
    });
    clock.restart();
    // held keeps the updater alive through the click; only its reset lets the object go, as the
    // expiry check then shows.
    std::shared_ptr<fSHAREDUpdater> held = watch.lock();
    held->cmdDownload.PerformClick();
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs) << "no transfer started";
    EXPECT_TRUE(forms::Forms().empty());
    held.reset();
    EXPECT_TRUE(watch.expired());

    // A second check.
    updater = std::make_shared<fSHAREDUpdater>();
    const QString same = Serve("s9.txt", "1.0.13\n" + Package().toUtf8());
    bool inner = false;
    pumpDue();
    // The inner suppressed check runs in the outer check's set-up pump, finds 1.0.13 up to date
    // and returns false; the outer check on /stall then fails fast, having asked for nothing.
    QTimer::singleShot(0, [&] { inner = !Check(same, "1.0.13", true); });
    clock.restart();
    EXPECT_FALSE(Check(http->Url("/stall"), "1.0.13", true));
    EXPECT_TRUE(inner) << "the second check ran in the first one's set-up";
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs) << "the first check asked for nothing";
}

// ShowandCheck passes its addresses, file name and current version to a check. With something
// newer nothing is shown modally, and the file name and details address are kept.
TEST_F(UpdaterTest, ShowandCheckShowsTheWindowModallyOnlyWhenNothingNewerCame) {
    const QString newer = Serve("n5.txt", "1.0.14\n" + Package().toUtf8());
    const QString same = Serve("s5.txt", "1.0.13\n" + Package().toUtf8());
    std::vector<QString> modal;
    forms::SetModalSeam([&](forms::Form& f) {
        modal.push_back(f.Name());
        f.Hide();
    });
    updater->ShowandCheck(newer, same, "OpalrunUpd.exe", "1.0.13");
    EXPECT_TRUE(modal.empty());
    EXPECT_EQ(updater->UpdateFilename, "OpalrunUpd.exe");
    EXPECT_EQ(updater->DetailsURL, same);
    // Nothing newer: the check showed the window modeless, so the modal showing is
    // refused, and that is logged.
    updater->ShowandCheck(same, same, "OpalrunUpd.exe", "1.0.13");
    EXPECT_TRUE(modal.empty());
    EXPECT_TRUE(logText().contains("400-Form already displayed; can't show modally in ShowandCheck of module "
                                   "fSharedUpdater"))
        << logText().toStdString();
    // Shown modally when it was not visible (a modal window was open, so the check
    // could not show it).
    forms::SetModalSeam([&](forms::Form& f) {
        modal.push_back(f.Name());
        // Inside the other form's modal showing the updater is hidden, so the check cannot show it
        // and ShowandCheck shows it modally; that is the second name the seam records.
        if (f.Name() == "fSHAREDInternet") updater->ShowandCheck(same, same, "OpalrunUpd.exe", "1.0.13");
        f.Hide();
    });
    updater->Hide();
    auto other = std::make_unique<fSHAREDInternet>();
    other->Show(forms::vbModal);
    other->Unload();
    EXPECT_EQ(modal, (std::vector<QString>{"fSHAREDInternet", "fSHAREDUpdater"}));
}

// A Check Again click during the download cancels it: the download reports failure, no package is
// written and no box is shown, while the check compares 1.0.13 with the program's own version.
TEST_F(UpdaterTest, CheckAgainDuringADownloadCancelsIt) {
    const QString same = Serve("s6.txt", "1.0.13\n" + Package().toUtf8());
    Check(same);
    // The check above set ProgURL from its file; the slow address replaces it, so a transfer is
    // still running when the click fires.
    updater->ProgURL = http->Url("/slow/60000/20");
    WhileTransferring([&] { updater->cmdCheckAgain.PerformClick(); });
    QElapsedTimer clock;
    clock.start();
    updater->cmdDownload.PerformClick();
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    EXPECT_TRUE(statuses.contains("Error - Download failed.")) << statuses.join(" | ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("OpalrunUpd.exe")));
    EXPECT_TRUE(boxes.empty());
    // Check Again compares with the program's own version, older than 1.0.13.
    EXPECT_EQ(updater->lblUpdate.Caption(), "Version 1.0.13 is available!") << "the check itself went through";
}

// Closing the window, in any way, stops the transfer it runs: the wait ends at once and
// the connection goes.
TEST_F(UpdaterTest, UnloadingTheWindowStopsItsTransfer) {
    // Each way of closing runs during a download from /stall. stoppedAtOnce reads Connected right
    // after the close, so the connection must be gone before the close returns; the earlier
    // package stays unchanged and no box is shown.
    updater->UpdateFilename = "OpalrunUpd.exe";
    writeBytes(path("OpalrunUpd.exe"), "the package saved before");
    struct Case {
        const char* name;
        std::function<void()> close;
    } cases[] = {
        {"Exit", [this] { updater->cmdExit.PerformClick(); }},
        {"the close box", [this] { updater->Window()->close(); }},
        {"StopAll", [this] { updater->StopAll(); }},
        {"the program's unload", [this] { updater->Unload(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        // Show is called each round, so every case starts with the window loaded and visible.
        updater->Show();
        updater->ProgURL = http->Url("/stall");
        bool stoppedAtOnce = false;
        WhileTransferring([&] {
            c.close();
            stoppedAtOnce = !updater->Internet().Connected();
        });
        updater->cmdDownload.PerformClick();
        EXPECT_TRUE(stoppedAtOnce);
        EXPECT_TRUE(statuses.contains("Error - Download failed."));
        EXPECT_EQ(readBytes(path("OpalrunUpd.exe")), "the package saved before");
        EXPECT_TRUE(boxes.empty());
    }
    // A check's fetch stops the same way.
    WhileTransferring([&] { updater->cmdExit.PerformClick(); });
    // Exit during a check's fetch works the same way: the check fails with the failure caption and
    // leaves no connection.
    EXPECT_FALSE(Check(http->Url("/stall")));
    EXPECT_FALSE(updater->Internet().Connected());
    EXPECT_EQ(updater->lblUpdate.Caption(), "Could not retrieve update status");
}

// --- The package download ----------------------------------------------------------------

TEST_F(UpdaterTest, DownloadOnlySavesAnAcceptedPackageAndReportsEveryOtherOutcome) {
    // 25000 bytes is accepted and 24999 refused as incomplete, so the least accepted size lies
    // between them. A body ending in </HTML> reads as a not-found page, and an HTML start without
    // its closing tag as incomplete. Every other case fails at the transfer and says why.
    const QString target = path("OpalrunUpd.exe");
    http->Put("ok.exe", QByteArray(25000, 'p'));
    http->Put("short.exe", QByteArray(24999, 'p'));
    http->Put("page.exe", "<html><body>not found</body></HTML>");
    http->Put("almost.exe", "<html lang=\"en\"><body>not found");
    // An error answer as long as a package is still no package.
    http->Put("error.bin", QByteArray(30000, 'e'));
    const QByteArray earlier = "an earlier package";
    const struct {
        const char* name;
        QString address;
        std::optional<QByteArray> left;  // what the package file holds afterwards
        QString status;  // the last status line ("" for none since the download began)
        bool saved;
        bool prefix = false;  // the status line begins so (the rest names a port, a time)
    } cases[] = {
        {"accepted", http->Url("/file/ok.exe"), QByteArray(25000, 'p'), "", true},
        // A package that the checks refuse never takes the place of the one saved before.
        {"too small", http->Url("/file/short.exe"), earlier, "Error - Downloaded file is incomplete. Please retry",
         false},
        {"an error page", http->Url("/file/page.exe"), earlier, "Error - File not found on server.", false},
        {"no closing bracket", http->Url("/file/almost.exe"), earlier,
         "Error - Downloaded file is incomplete. Please retry", false},
        // The status line says why the download failed.
        {"no content", http->Url("/code/204"), earlier, "Error - Download failed. (The server sent no file)", false},
        {"an empty body", http->Url("/empty"), earlier, "Error - Download failed. (The server sent no file)", false},
        // A download that fails never replaces the package saved before.
        {"a redirect to a local file", http->Url("/tofile"), earlier,
         "Error - Download failed. (Protocol \"file\" not supported or disabled in libcurl)", false},
        {"a local file", "file:///etc/hostname", earlier,
         "Error - Download failed. (Protocol \"file\" not supported or disabled in libcurl)", false},
        {"a refused connection", "http://127.0.0.1:" + QString::number(FreePort()) + "/p.exe", earlier,
         "Error - Download failed. (Failed to connect to 127.0.0.1 port ", false, true},
        {"a 404 as long as a package", http->Url("/status/404/error.bin"), earlier,
         "Error - Download failed. (The server answered with status 404)", false},
        {"an empty 407", http->Url("/code/407"), earlier,
         "Error - Download failed. (The proxy refused the request (status 407): it wants a valid user name and "
         "password)",
         false},
        {"a 503", http->Url("/status/503/short.exe"), earlier,
         "Error - Download failed. (The server answered with status 503)", false},
    };
    updater->UpdateFilename = "OpalrunUpd.exe";
    updater->Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        statuses.clear();
        // The earlier package is written before each case, so a refused or failed download shows
        // by the file still holding it.
        writeBytes(target, earlier);
        updater->ProgURL = c.address;
        updater->cmdDownload.PerformClick();
        EXPECT_EQ(QFileInfo::exists(target), c.left.has_value());
        if (c.left) {
            EXPECT_TRUE(readBytes(target) == *c.left);
        }
        // No .part file is left behind, whatever the outcome.
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));
        // With no status reported, last is empty, which matches the accepted case's expected "".
        const QString last = statuses.isEmpty() ? QString() : statuses.back();
        if (c.prefix) {
            EXPECT_TRUE(last.startsWith(c.status)) << last.toStdString();
        } else {
            EXPECT_EQ(last, c.status);
        }
        // Only the accepted download shows a box: a plain OK box naming where the file was saved.
        if (c.saved) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Prompt, "File saved to " + target);
            EXPECT_EQ(boxes[0].Buttons, forms::vbOKOnly);
            EXPECT_EQ(readBytes(target), QByteArray(25000, 'p'));
            // The full bar in light green at the status box's left.
            const QImage bar = updater->picStatus.Image();
            // The pixel three columns in, at mid-height, lies inside the bar when the bar is full.
            EXPECT_EQ(bar.pixelColor(3, bar.height() / 2), QColor(128, 255, 128));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    // The log names the address the download was tried from, here the redirecting one.
    EXPECT_TRUE(logText().contains("Trying to download " + http->Url("/tofile")));
    EXPECT_TRUE(opened.isEmpty()) << "nothing is opened";
}

// The transfer ends as a success although no body was checked and put in place (as
// without a working transfer library): the package saved before, long enough to pass
// for one, is no download and stays as it was.
TEST_F(UpdaterTest, AFinishWithoutADownloadedPackageIsNoDownload) {
    // The earlier 30000-byte file is long enough to pass as a package, so only the missing
    // downloaded body can make this download fail.
    const QString target = path("OpalrunUpd.exe");
    const QByteArray earlier(30000, 'o');
    writeBytes(target, earlier);
    updater->UpdateFilename = "OpalrunUpd.exe";
    updater->Show();
    bool fired = false;
    // DownloadFinished is raised by hand during the stalled transfer, and fired shows that the
    // action ran at all.
    WhileTransferring([&] {
        fired = true;
        fSHAREDInternet& window = updater->Internet().Window();
        if (window.DownloadFinished) window.DownloadFinished();
    });
    boxes.clear();
    statuses.clear();
    updater->ProgURL = http->Url("/stall");
    updater->cmdDownload.PerformClick();
    EXPECT_TRUE(fired);
    EXPECT_EQ(StatusLine(), "Error - Downloaded file is incomplete. Please retry");
    EXPECT_TRUE(boxes.empty()) << "no \"File saved to\"";
    EXPECT_EQ(readBytes(target), earlier);
}

// A second press of a download button while the first one's download runs: the first
// download is cancelled and that press ends without a word; the second one reports, and
// the install is offered and raised once.
TEST_F(UpdaterTest, OnePressOneOutcome) {
    // The first press starts on a slow address; during its transfer the address is switched to the
    // full file and the same button is pressed again. Only the second press reports: Download Only
    // gives one box, and Download and Install gives two (the install question and the saved box)
    // plus InstallFile and FormClosed.
    http->Put("OpalrunUpd.exe", QByteArray(30000, 'd'));
    updater->UpdateFilename = "OpalrunUpd.exe";
    updater->Show();
    struct Case {
        const char* name;
        // A reference member, so each case presses the updater's own button.
        forms::CommandButton& button;
        int answer;
        int boxes;
        QStringList events;
    } cases[] = {{"Download Only", updater->cmdDownload, forms::vbOK, 1, {}},
                 {"Download and Install", updater->cmdDownloadInstall, forms::vbYes, 2, {"InstallFile", "FormClosed"}}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        events.clear();
        statuses.clear();
        answer = c.answer;
        updater->Show();
        updater->ProgURL = http->Url("/slow/30000/20");
        WhileTransferring([&] {
            updater->ProgURL = http->Url("/file/OpalrunUpd.exe");
            c.button.PerformClick();
        });
        c.button.PerformClick();
        ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes) << statuses.join(" | ").toStdString();
        EXPECT_EQ(boxes.back().Prompt.startsWith("File saved to "), true);
        EXPECT_EQ(events, c.events);
        // The cancelled first press must not report a failed download.
        EXPECT_FALSE(statuses.contains("Error - Download failed.")) << statuses.join(" | ").toStdString();
        EXPECT_EQ(readBytes(path("OpalrunUpd.exe")), QByteArray(30000, 'd'));
    }
}

// With no ProgURL, the click first checks UpdateURL without showing anything. The served 1.0.0 is
// older, yet its second line still supplies the address, and the package is then saved with one
// box.
TEST_F(UpdaterTest, DownloadOnlyWithoutAnAddressChecksQuietlyFirst) {
    http->Put("OpalrunUpd.exe", QByteArray(30000, 'q'));
    const QString same = Serve("s4.txt", "1.0.0\n" + http->Url("/file/OpalrunUpd.exe").toUtf8());
    updater->UpdateURL = same;
    updater->UpdateFilename = "OpalrunUpd.exe";
    ASSERT_TRUE(updater->ProgURL.isEmpty());
    updater->cmdDownload.PerformClick();
    EXPECT_EQ(updater->ProgURL, http->Url("/file/OpalrunUpd.exe")) << "the quiet check found the address";
    EXPECT_EQ(readBytes(path("OpalrunUpd.exe")).size(), 30000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Prompt.startsWith("File saved to "));
    EXPECT_FALSE(updater->Visible()) << "the quiet check showed nothing";
}

// With No to the install question, the package is still saved and the window stays. With Yes, the
// saved box adds that the program does not run the package, InstallFile and FormClosed are raised,
// the window unloads and the unticked box is stored.
TEST_F(UpdaterTest, DownloadAndInstallNeverRunsThePackage) {
    http->Put("OpalrunUpd.exe", QByteArray(30000, 'i'));
    updater->UpdateFilename = "OpalrunUpd.exe";
    updater->ProgURL = http->Url("/file/OpalrunUpd.exe");
    updater->Show();
    answer = forms::vbNo;
    updater->cmdDownloadInstall.PerformClick();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Prompt, "The update has been downloaded. Do you want to install it now?");
    EXPECT_EQ(boxes[0].ButtonSet(), forms::vbYesNo);
    EXPECT_EQ(boxes[1].Prompt, "File saved to " + path("OpalrunUpd.exe"));
    EXPECT_TRUE(updater->Visible());

    boxes.clear();
    answer = forms::vbYes;
    updater->chkDisableAutoUpdate.SetValue(forms::vbUnchecked);
    updater->cmdDownloadInstall.PerformClick();
    // Nothing here installs it: the user is told where it is and what to do.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].Prompt, "File saved to " + path("OpalrunUpd.exe") +
                                   "\r\nThis program does not run the package itself. Please install the update "
                                   "from there.");
    EXPECT_EQ(boxes[1].Buttons, forms::vbOKOnly);
    EXPECT_EQ(boxes[1].Title, "Opalrun");
    EXPECT_EQ(events, (QStringList{"InstallFile", "FormClosed"}));
    EXPECT_FALSE(updater->IsLoaded());
    EXPECT_FALSE(settings().sGet("DisableAutoUpdateCheck").CBool()) << "the box was stored";
    EXPECT_TRUE(QFileInfo::exists(path("OpalrunUpd.exe")));
    EXPECT_TRUE(opened.isEmpty()) << "the package is not run";

    // The public call saves to the same place, asks nothing and raises nothing.
    QFile::remove(path("OpalrunUpd.exe"));
    // The file was removed just before, so its existence afterwards comes from DownloadAndInstall
    // alone.
    boxes.clear();
    events.clear();
    updater->DownloadAndInstall(http->Url("/file/OpalrunUpd.exe"));
    EXPECT_TRUE(QFileInfo::exists(path("OpalrunUpd.exe")));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(events.isEmpty());
}

// With QuietProgress set, a report of 50 after Cls leaves the left end unpainted. Without it, the
// same report paints the left end in the bar's colour but not the right end: a half bar.
TEST_F(UpdaterTest, DownloadProgressIsDrawnButNotWhileAVersionFileIsFetched) {
    updater->Show();
    updater->QuietProgress = true;
    // Cls first, so a bar drawn earlier cannot pass for one drawn now.
    updater->picStatus.Cls();
    updater->Internet().Progress(50, "half");
    const QImage blank = updater->picStatus.Image();
    EXPECT_NE(blank.pixelColor(3, blank.height() / 2), QColor(128, 255, 128));
    updater->QuietProgress = false;
    updater->Internet().Progress(50, "half");
    const QImage half = updater->picStatus.Image();
    EXPECT_EQ(half.pixelColor(3, half.height() / 2), QColor(128, 255, 128));
    EXPECT_NE(half.pixelColor(half.width() - 3, half.height() / 2), QColor(128, 255, 128));
}

}  // namespace
