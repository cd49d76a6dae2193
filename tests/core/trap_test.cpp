#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "tests/support/testsupport.h"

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

}  // namespace
