#include "core/logging.h"
#include "core/modfw.h"
#include "core/settings.h"
#include "core/trap.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>

#include <new>
#include <stdexcept>

namespace {

class TrapTest : public testing_support::ProgramFolderTest {};

TEST_F(TrapTest, QueuesTheCommonForm) {
    LogTrapped(rt::Error(53), QStringLiteral("ScanTasks"), QStringLiteral("frmMain"));
    EXPECT_EQ(modFW::Logging().CurrentAction(), QStringLiteral("File not found (53) in ScanTasks of module frmMain"));
    EXPECT_EQ(modFW::Logging().QueuedCount(), 1);
}

TEST_F(TrapTest, QueuesTheErasingForm) {
    LogTrappedAs(rt::Error(75), QStringLiteral(") erasing /x/a.txt"), QStringLiteral("EraseFile"),
                 QStringLiteral("cFile"));
    EXPECT_EQ(modFW::Logging().CurrentAction(),
              QStringLiteral("Path/File access error (75) erasing /x/a.txt in EraseFile of module cFile"));
}

TEST_F(TrapTest, StepThatRunsThroughQueuesNothing) {
    bool ran = false;
    EXPECT_TRUE(TrapStep(QStringLiteral("P"), QStringLiteral("M"), [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(modFW::LoggingIfCreated(), nullptr);
}

TEST_F(TrapTest, FailingStepIsQueuedAndTheCallerGoesOn) {
    struct Case {
        std::function<void()> step;
        QString expected;
    } cases[] = {
        {[] { rt::Raise(61); }, QStringLiteral("Disk full (61) in P of module M")},
        {[] { throw rt::Error(5, QStringLiteral("custom")); }, QStringLiteral("custom (5) in P of module M")},
        {[] { throw std::bad_alloc(); }, rt::ErrorDescription(7) + QStringLiteral(" (7) in P of module M")},
        {[] { throw std::runtime_error("x"); }, rt::ErrorDescription(5) + QStringLiteral(" (5) in P of module M")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(TrapStep(QStringLiteral("P"), QStringLiteral("M"), c.step));
        EXPECT_EQ(modFW::Logging().CurrentAction(), c.expected);
    }
    EXPECT_EQ(modFW::Logging().QueuedCount(), 4);
}

// The forms a step names in place of the common one: a number it passes over queues
// nothing, every other error goes to the form it names; the step fails either way.
TEST_F(TrapTest, AStepWithItsOwnFormPassesOverItsNumberAndQueuesTheRest) {
    struct Case {
        int number;
        QString expected;  // "" when nothing is queued
    } cases[] = {
        {360, QString()},
        {53, QStringLiteral("File not found (53) erasing /x in P of module M")},
        {75, QStringLiteral("Path/File access error (75) erasing /x in P of module M")},
    };
    for (const Case& c : cases) {
        const int before = modFW::Logging().QueuedCount();
        const bool ran = TrapStep("P", QStringLiteral("M"), [&] { rt::Raise(c.number); },
                                  PassingOver(360, TrappedAs(QStringLiteral(") erasing /x"))));
        EXPECT_FALSE(ran) << c.number;
        if (c.expected.isEmpty()) {
            EXPECT_EQ(modFW::Logging().QueuedCount(), before) << c.number;
        } else {
            EXPECT_EQ(modFW::Logging().QueuedCount(), before + 1) << c.number;
            EXPECT_EQ(modFW::Logging().CurrentAction(), c.expected);
        }
    }
    // Without a form of its own, the common one.
    EXPECT_FALSE(TrapStep("P", QStringLiteral("M"), [] { rt::Raise(360); }, PassingOver(61)));
    EXPECT_EQ(modFW::Logging().CurrentAction(), rt::ErrorDescription(360) + QStringLiteral(" (360) in P of module M"));
}

TEST_F(TrapTest, TheNumberFirstAndUnspacedForms) {
    EXPECT_FALSE(TrapStep("P", QStringLiteral("M"), [] { rt::Raise(61); }, LogTrappedNumberFirst));
    EXPECT_EQ(modFW::Logging().CurrentAction(), QStringLiteral("61-Disk full in P of module M"));
    EXPECT_FALSE(TrapStep("P", QStringLiteral("M"), [] { throw std::bad_alloc(); }, LogTrappedUnspaced));
    EXPECT_EQ(modFW::Logging().CurrentAction(), rt::ErrorDescription(7) + QStringLiteral("(7) in P of module M"));
}

// The event line of a caller that must go on: written at once when the log takes it,
// queued as it is when not. The settings save is one such caller: a read-only settings
// file that stays read-only is refused with a line in the log, and a log that cannot be
// written (its name held by a folder) must not turn the refusal into an error.
TEST_F(TrapTest, AnEventLineThatCannotBeWrittenIsQueuedAndTheSaveEndsAsARefusal) {
    LogEventTrapped(QStringLiteral("written at once"));
    EXPECT_EQ(modFW::Logging().QueuedCount(), 0);
    EXPECT_TRUE(readBytes(path("log.txt")).endsWith(", written at once\r\n"));

    ASSERT_TRUE(QFile::remove(path("log.txt")));
    ASSERT_TRUE(QDir().mkpath(path("log.txt")));
    const QString settings = path("Opalrun.ini");
    writeBytes(settings, "WINHEIGHT, 3000 \r\n");
    ASSERT_TRUE(QFile::setPermissions(settings, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    testing_support::FlaggedFiles flagged;
    if (!flagged.SetImmutable(settings)) GTEST_SKIP() << "the file system keeps no immutable flag";
    cSHAREDSettings store;
    store.sSet(QStringLiteral("WinHeight"), rt::Variant(4000));
    bool saved = true;
    EXPECT_NO_THROW(saved = store.SaveSettings(settings));
    flagged.Release();
    EXPECT_FALSE(saved);
    EXPECT_EQ(readBytes(settings), QByteArray("WINHEIGHT, 3000 \r\n"));
    EXPECT_EQ(modFW::Logging().CurrentAction(),
              settings + QStringLiteral(" is read only, can't change it to read write, can't update it"));
}

}  // namespace
