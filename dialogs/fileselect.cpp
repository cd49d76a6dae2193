// The one-call file choosers.
#include "dialogs/fileselect.h"

#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "dialogs/filesel.h"

#include <memory>
#include <vector>

namespace {

const QString kModule = QStringLiteral("mSHAREDFileSelect");

// A folder and a name: the root folder "/" (what a drive root is here) already ends
// in its separator.
QString Join(const QString& folder, const QString& name) {
    if (folder.endsWith(u'/') || folder.endsWith(u'\\')) return folder + name;
    return folder + u'/' + name;
}

}  // namespace

QString cSharedFileSelect::GetPath(const QString& PathString) {
    QString result;
    TrapStep("GetPath", kModule, [&] {
        auto sel = std::make_unique<cSharedFileSel>();
        sel->DefaultPath(PathString);
        sel->GetPath(0);
        result = sel->Cancelled ? PathString : sel->SelectedPath;
    });
    return result;
}

QString cSharedFileSelect::GetFile(const QString& DefaultPath, const QString& FileMask) {
    QString result;
    TrapStep("GetFile", kModule, [&] {
        auto sel = std::make_unique<cSharedFileSel>();
        if (!FileMask.isEmpty()) sel->Filepattern(FileMask);
        sel->DefaultPath(DefaultPath);
        sel->GetFilename();
        if (!sel->Cancelled) result = Join(sel->SelectedPath, sel->SelectedFilename);
    });
    return result;
}

QString cSharedFileSelect::AskForFilename(const QString& Prompt, const QString& DefaultFile,
                                          const QString& DefaultExtension) {
    QString result;
    TrapStep("AskForFilename", kModule, [&] {
        auto sel = std::make_unique<cSharedFileSel>();
        sel->Filepattern(DefaultExtension);
        sel->DefaultPath(modFW::FileSubs().PathOnly(DefaultFile));
        sel->WindowTitle = Prompt;
        sel->GetFilename();
        if (!sel->Cancelled) result = Join(sel->SelectedPath, sel->SelectedFilename);
    });
    return result;
}

QString cSharedFileSelect::GetOutputFilename(const QString& Prompt, const QString& DefaultPath,
                                             const QString& DefaultFile, const QString& Filepattern) {
    QString result;
    TrapStep("GetOutputFilename", kModule, [&] {
        auto sel = std::make_unique<cSharedFileSel>();
        sel->Filepattern(Filepattern.toUpper());
        sel->DefaultPath(DefaultPath);
        sel->GetOutputFile(Prompt, DefaultFile, 0);
        if (sel->Cancelled) return;
        QString r = Join(sel->SelectedPath, sel->OutputFile);
        // The pattern's extension is forced onto the name (never judged by the folders
        // on the way), and only a real one: "*.*", "*.t?t" or no extension add nothing.
        const QString ext = modFW::FileSubs().ExtOnly(Filepattern).toUpper();
        const bool wildcard = ext.contains(u'*') || ext.contains(u'?');
        if (!ext.isEmpty() && !wildcard) {
            const QString e = u'.' + ext;
            if (!sel->OutputFile.endsWith(e, Qt::CaseInsensitive)) r += e;
        }
        result = r;
    });
    return result;
}

rt::CollectionRef cSharedFileSelect::GetFiles(const QString& Directory, const QString& FileMask) {
    rt::CollectionRef result = rt::NewCollection();
    TrapStep("GetFiles", kModule, [&] {
        auto sel = std::make_unique<cSharedFileSel>();
        if (!FileMask.isEmpty()) sel->Filepattern(FileMask);
        sel->DefaultPath(Directory);
        QString dir = Directory;
        std::vector<QString> files;
        int32_t counter = 0;
        sel->GetMultiFiles(dir, files, counter, 0);
        if (counter == 1) {
            result->Add(files[0]);
        } else if (counter > 1) {
            // With a folder handed in, the selection's folder comes back as the first
            // item; with none, in the variable.
            const bool folderFirst = !Directory.isEmpty();
            const QString folder = folderFirst ? files[0] : dir;
            for (int32_t i = folderFirst ? 1 : 0; i < counter; ++i) result->Add(Join(folder, files[i]));
        }
    });
    return result;
}
