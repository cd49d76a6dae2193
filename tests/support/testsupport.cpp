#include "tests/support/testsupport.h"

#include "platform/runtime/app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

#include <memory>

// Core may not be linked into platform tests, so the release of the program-wide
// instances is looked up weakly.
namespace modFW {
void ReleaseAll() __attribute__((weak));
}

namespace testing_support {

namespace {
std::unique_ptr<QTemporaryDir>& currentDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

void ProgramFolderTest::SetUp() {
    if (modFW::ReleaseAll) modFW::ReleaseAll();
    currentDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/opalrun-test-XXXXXX");
    ASSERT_TRUE(currentDir()->isValid());
    folder_ = currentDir()->path();
    savedAppPath_ = rt::App().Path;
    rt::App().Path = folder_;
    rt::SetEndSeam([this](int) { ++endCalls_; });
}

void ProgramFolderTest::TearDown() {
    if (modFW::ReleaseAll) modFW::ReleaseAll();
    rt::SetEndSeam({});
    rt::App().Path = savedAppPath_;
    // Make everything removable again before the folder goes.
    QDir(folder_).removeRecursively();
    currentDir().reset();
}

QString ProgramFolderTest::path(const QString& relative) const { return folder_ + "/" + relative; }

QByteArray ProgramFolderTest::readBytes(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void ProgramFolderTest::writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    f.write(bytes);
}

bool RunningAsRoot() { return geteuid() == 0; }

}  // namespace testing_support
