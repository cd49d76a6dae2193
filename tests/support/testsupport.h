#pragma once
// Test helpers: a private program folder per test, the End seam and the singletons reset.
#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

namespace testing_support {

// A fresh temporary program folder for each test: App.Path points there, the
// program-wide instances are released before and after, and End is recorded instead
// of leaving.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString programFolder() const { return folder_; }
    QString path(const QString& relative) const;  // programFolder + "/" + relative
    int endCalls() const { return endCalls_; }

    static QByteArray readBytes(const QString& file);
    static void writeBytes(const QString& file, const QByteArray& bytes);

private:
    QString folder_;
    QString savedAppPath_;
    int endCalls_ = 0;
};

// True when the process runs as root (permission tests then cannot see a refusal).
bool RunningAsRoot();

}  // namespace testing_support
