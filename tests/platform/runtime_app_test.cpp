/*
 * Checks the runtime's process facts: how the command line is rebuilt from argv without the
 * program's own name, the program's fixed facts, and how End runs the registered steps in order
 * before handing its exit code to a replaceable seam.
 */
#include "platform/runtime/app.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <stdexcept>
#include <vector>

namespace {

TEST(RuntimeApp, CommandLineIsTheArgumentsJoinedByBlanks) {
    // The program name is dropped and the rest joined by one blank each, so the empty argument
    // leaves two blanks and quotes and inner blanks stay as given.
    std::vector<std::string> args = {"/usr/bin/opalrun", "\"/tmp/My Task.txt\"", "", "x  y"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    rt::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(rt::Command(), "\"/tmp/My Task.txt\"  x  y");
    // With a count of 1 only the program name is left, so the command is empty.
    rt::SetCommandLine(1, argv.data());
    EXPECT_EQ(rt::Command(), "");
    rt::SetCommand("other");
    EXPECT_EQ(rt::Command(), "other");
    rt::SetCommand("");
}

TEST(RuntimeApp, ProgramFacts) {
    const rt::AppInfo& app = rt::App();
    EXPECT_EQ(app.EXEName, "opalrun");
    EXPECT_EQ(app.Title, "Opalrun");
    EXPECT_EQ(app.FileDescription, "Opalrun task launcher");
    EXPECT_EQ(app.Major, 1);
    EXPECT_FALSE(app.Path.endsWith('/'));
    EXPECT_TRUE(QFileInfo(app.Path).isDir()) << app.Path.toStdString();
}

TEST(RuntimeApp, EndRunsEveryStepThenTheSeam) {
    std::vector<int> seen;
    // Static, so the captureless steps can reach it; set back to null at the end so the registered
    // steps do nothing in later runs of End.
    static std::vector<int>* record = nullptr;
    record = &seen;
    rt::AddBeforeEnd([] { if (record) record->push_back(1); });
    rt::AddBeforeEnd([] { if (record) throw std::runtime_error("a failing step"); });
    rt::AddBeforeEnd([] { if (record) record->push_back(2); });
    rt::AddBeforeEnd([] { if (record) rt::End(9); });  // a step that ends again does not loop
    int code = -1;
    rt::SetEndSeam([&](int c) { seen.push_back(100 + c); code = c; });
    rt::End(3);
    EXPECT_EQ(code, 3);
    // The throwing step is passed over. The nested End(9) reaches the seam first, as 109, and then
    // the outer End's 103.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 109, 103}));
    rt::SetEndSeam({});
    record = nullptr;
}

}  // namespace
