#pragma once
// A program folder for the HTML class's tests, with the built helper library copied
// into it (or left out, or replaced, to show what the class does without it).
#include "core/logging.h"
#include "core/modfw.h"
#include "markup/html.h"
#include "markup/htmlfw.h"
#include "platform/runtime/strings.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QString>

// Reaches the class's private one-time probe.
struct cSharedHTMLTestAccess {
    static void Initialise(cSharedHTML& html) { html.Initialise(); }
};

namespace html_test {

inline QString Chr(int code) { return rt::Chr(code); }

class HtmlFolderTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        if (withLibrary_) InstallLibrary();
    }
    QString libraryPath() const { return path(QStringLiteral("libmossmark.so")); }
    void InstallLibrary() const {
        QFile::remove(libraryPath());
        ASSERT_TRUE(QFile::copy(QStringLiteral(MOSSMARK_LIBRARY), libraryPath()));
    }
    void RemoveLibrary() const { QFile::remove(libraryPath()); }
    static cSharedHTML& html() { return modFW::HTML(); }
    static int queued() { return testing_support::QueuedLogEntries(); }
    static QString lastEntry() {
        return modFW::LoggingIfCreated() ? modFW::Logging().CurrentAction() : QString();
    }

    bool withLibrary_ = true;
};

// The same folder without the library.
class HtmlNoLibraryTest : public HtmlFolderTest {
protected:
    HtmlNoLibraryTest() { withLibrary_ = false; }
};

}  // namespace html_test
