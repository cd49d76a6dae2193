#pragma once
// A program folder for the online tests: the HTML helper library beside the program,
// message boxes recorded and answered, and helpers to wait on events.
#include "core/logging.h"
#include "core/modfw.h"
#include "core/settings.h"
#include "platform/forms/application.h"
#include "platform/forms/msgbox.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <functional>
#include <vector>

namespace online_test {

class OnlineTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        forms::EnsureApplication();
        QFile::remove(path("libmossmark.so"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MOSSMARK_LIBRARY), path("libmossmark.so")));
        testing_support::RecordMessageBoxes(boxes, &answer);
    }
    void TearDown() override {
        forms::SetMsgBoxSeam({});
        ProgramFolderTest::TearDown();
    }

    // Processes events until the condition holds; false after `ms` without it.
    static bool WaitFor(const std::function<bool()>& condition, int ms = testing_support::kEventGuardMs) {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            forms::WaitForEvents(50);
        }
        return true;
    }

    static cSHAREDSettings& settings() { return modFW::Settings(); }
    // Every log entry so far: the queue written out, then the whole file.
    QString logText() const { return testing_support::LogFileText(path("log.txt")); }
    QStringList logged() const { return testing_support::LoggedActions(path("log.txt")); }

    std::vector<forms::MsgBoxRequest> boxes;
    int answer = forms::vbOK;
};

}  // namespace online_test
