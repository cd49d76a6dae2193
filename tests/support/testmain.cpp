// Test entry: windows go to the offscreen platform unless a display is asked for, and
// the user's home and runtime folders are never touched.
#include "tests/support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    static QTemporaryDir home(QDir::tempPath() + "/opalrun-home-XXXXXX");
    if (home.isValid()) {
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        QDir(home.path()).mkpath("runtime");
        const QByteArray runtime = (home.path() + "/runtime").toLocal8Bit();
        chmod(runtime.constData(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::InstallTestEndChecks();
    return RUN_ALL_TESTS();
}
