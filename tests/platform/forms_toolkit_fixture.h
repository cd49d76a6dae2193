#pragma once
// Shared by the toolkit's tests: message boxes and unhandled errors are recorded, and
// every seam is back to normal after each test.
#include "platform/forms/toolkit.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace forms_toolkit_test {

struct Unhandled {
    int number;
    QString description;
    QString where;
};

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        forms::EnsureApplication();
        testing_support::RecordMessageBoxes(boxes, &answer);
        forms::SetUnhandledErrorHandler([this](const rt::Error& error, const QString& where) {
            unhandled.push_back({error.Number, error.Description, where});
        });
    }

    void TearDown() override {
        forms::SetMsgBoxSeam({});
        forms::SetModalSeam({});
        forms::SetPopupMenuSeam({});
        forms::SetUnhandledErrorHandler({});
        forms::SetDpiOverride(0, 0);
        forms::DoEvents();
        EXPECT_TRUE(forms::Forms().empty()) << "a test left a form loaded";
        EXPECT_EQ(forms::ModalDepth(), 0);
    }

    // Pumps events until the condition holds or the time is up (by default only a fault
    // reaches the guard).
    static bool WaitFor(const std::function<bool()>& condition, int milliseconds = testing_support::kEventGuardMs) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > milliseconds) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    std::vector<forms::MsgBoxRequest> boxes;
    std::vector<Unhandled> unhandled;
    int answer = forms::vbOK;
};

using testing_support::ErrorOf;

}  // namespace forms_toolkit_test
