// The run and test commands of the README, run against a machine of stubs: a package
// database that holds nothing, and apt-get, sudo, cmake and ctest that only record
// what they are asked. What each command would install and build.
#include "tests/e2e/xdisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

// The source tree this test was built from.
QString SourceRoot() { return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath("../.."); }

class SetupCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        root = root_.path();
        ASSERT_TRUE(QDir(root).mkpath("stubs"));
        ASSERT_TRUE(QDir(root).mkpath("build/Opalrun"));
        const QByteArray record = "#!/bin/sh\nprintf '%s %s\\n' \"$(basename \"$0\")\" \"$*\" >> \"$RECORD\"\n";
        WriteAll(root + "/stubs/dpkg-query", "#!/bin/sh\nexit 1\n", true);  // nothing is installed
        for (const char* tool : {"apt-get", "cmake", "ctest"}) WriteAll(root + "/stubs/" + tool, record, true);
        WriteAll(root + "/stubs/sudo", "#!/bin/sh\nexec \"$@\"\n", true);
        WriteAll(root + "/build/Opalrun/opalrun", record, true);
    }

    // What the command asked the stubs for, one call a line.
    QStringList Run(const QString& command, const QStringList& arguments = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", root + "/stubs:" + env.value("PATH"));
        env.insert("RECORD", root + "/record.txt");
        env.insert("BUILD_DIR", root + "/build");
        QProcess script;
        script.setProcessEnvironment(env);
        script.start(SourceRoot() + "/" + command, arguments);
        EXPECT_TRUE(script.waitForFinished(kGuardMs));
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        return QString::fromUtf8(ReadAll(root + "/record.txt")).split('\n', Qt::SkipEmptyParts);
    }
    static QStringList Installs(const QStringList& calls) {
        for (const QString& call : calls)
            if (call.startsWith("apt-get ") && call.contains(" install "))
                return call.section(" --no-install-recommends ", 1).split(' ', Qt::SkipEmptyParts);
        return {};
    }

    QTemporaryDir root_;
    QString root;
};

// Packages that only the tests and benchmarks use: services that start at boot, an X
// server, word lists, the test framework.
const QStringList kTestOnly{"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "tinyproxy", "cups-daemon",
                            "python3-pyftpdlib", "xvfb", "trayer", "openbox", "xdotool", "hunspell", "locales-all"};
// What building the program and its opening of task lines need.
const QStringList kProgram{"build-essential", "cmake", "qt6-base-dev", "libcurl4-openssl-dev", "libasound2-dev",
                           "xdg-utils"};

TEST_F(SetupCommands, TheRunCommandInstallsWhatTheProgramNeedsAndNoneOfTheTestsPackages) {
    const QStringList calls = Run("scripts/run", {"/tmp/Tasks/Morning.txt"});
    const QStringList installs = Installs(calls);
    for (const QString& p : kProgram) EXPECT_TRUE(installs.contains(p)) << p.toStdString();
    for (const QString& p : kTestOnly) EXPECT_FALSE(installs.contains(p)) << p.toStdString();
    // Without the test framework the build leaves the tests out, builds the program
    // folder only, and the launcher gets the arguments.
    const QString configure = calls.filter(QRegularExpression("^cmake -S ")).value(0);
    EXPECT_TRUE(configure.contains("-DBUILD_TESTING=OFF")) << configure.toStdString();
    EXPECT_FALSE(calls.filter(QRegularExpression("^cmake --build .*--target opalrun_program")).isEmpty())
        << calls.join('\n').toStdString();
    EXPECT_EQ(calls.last(), "opalrun /tmp/Tasks/Morning.txt");
}

TEST_F(SetupCommands, TheTestCommandAddsTheTestsPackagesAndRunsEveryTest) {
    const QStringList calls = Run("scripts/test");
    const QStringList installs = Installs(calls);
    for (const QString& p : kProgram + kTestOnly) EXPECT_TRUE(installs.contains(p)) << p.toStdString();
    const QString configure = calls.filter(QRegularExpression("^cmake -S ")).value(0);
    EXPECT_TRUE(configure.contains("-DBUILD_TESTING=ON")) << configure.toStdString();
    EXPECT_TRUE(calls.filter(QRegularExpression("^cmake --build .*--target")).isEmpty()) << "the whole build";
    EXPECT_TRUE(calls.last().startsWith("ctest --test-dir " + root + "/build")) << calls.last().toStdString();
}

}  // namespace
