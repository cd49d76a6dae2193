#pragma once
// Language tests: a private program folder with a Languages folder the test fills, and
// the program-wide language instance fresh for each test.
#include "core/modfw.h"
#include "markup/lang.h"
#include "markup/langfw.h"
#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/runtime/collection.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>

namespace lang_test {

class LangTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        forms::EnsureApplication();
        QDir().mkpath(path("Languages"));
    }
    void TearDown() override {
        for (forms::Form* form : forms::Forms()) form->Unload();
        ProgramFolderTest::TearDown();
    }

    cSharedLang& lang() { return modFW::Lang(); }

    // Writes Languages/<name> with the bytes as given (line ends included).
    void writeLanguage(const QString& name, const QByteArray& bytes) { writeBytes(path("Languages/" + name), bytes); }

    // The table's entries in their order.
    static QStringList entries(const rt::CollectionRef& table) {
        QStringList list;
        if (table)
            for (int i = 1; i <= table->Count(); ++i) list << table->Item(i).CStr();
        return list;
    }

    // The index (1-based) of a listed file, 0 when not listed.
    int listedAt(const QString& fileName) {
        const rt::CollectionRef files = lang().LanguageFiles();
        for (int i = 1; i <= files->Count(); ++i)
            if (files->Item(i).CStr() == fileName) return i;
        return 0;
    }

    QStringList loggedActions() { return testing_support::LoggedActions(path("log.txt")); }
};

}  // namespace lang_test
