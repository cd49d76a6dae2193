// The one-call file choosers.
#include "dialogs/fileselect.h"

#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "dialogs/filesel.h"
#include "platform/forms/msgbox.h"
#include "platform/forms/shutdown.h"
#include "platform/win32/comdlg/comdlg.h"

#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

const QString kModule = QStringLiteral("mSHAREDFileSelect");

// A folder and a name as the dialog gave them: the root folder "/" (what a drive root
// is here) already ends in its separator. A "\" is part of a name, never a separator.
QString Join(const QString& folder, const QString& name) {
    if (folder.endsWith(u'/')) return folder + name;
    return folder + u'/' + name;
}

// The question the save dialog asks about an existing file, for a name it did not see.
bool ReplaceConfirmed(const QString& path, const QString& prompt) {
    const QString question = QFileInfo(path).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?");
    const std::optional<QString> title = prompt.isEmpty() ? std::nullopt : std::optional<QString>(prompt);
    return forms::MsgBox(question, forms::vbYesNo | forms::vbExclamation | forms::vbDefaultButton2, title) ==
           forms::vbYes;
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
        // The pattern's extension is forced onto the name (never judged by the folders
        // on the way), and only a real one: "*.*", "*.t?t" or no extension add nothing.
        const QString ext = modFW::FileSubs().ExtOnly(Filepattern).toUpper();
        const bool forced = !ext.isEmpty() && !ext.contains(u'*') && !ext.contains(u'?');
        const QString e = u'.' + ext;
        QString folder = DefaultPath;
        QString proposed = DefaultFile;
        for (;;) {
            auto sel = std::make_unique<cSharedFileSel>();
            sel->Filepattern(Filepattern.toUpper());
            // The dialog adds the extension to a name typed without one, so that its
            // question before overwriting is about the file the caller gets.
            if (forced) sel->DefaultExt(ext);
            sel->DefaultPath(folder);
            sel->GetOutputFile(Prompt, proposed, 0);
            if (sel->Cancelled) return;
            QString r = Join(sel->SelectedPath, sel->OutputFile);
            if (forced && !sel->OutputFile.endsWith(e, Qt::CaseInsensitive)) {
                // A name with an extension of its own ("notes.old") gets this one only
                // now: the dialog asked about another file. No shows the dialog again.
                // The file replaced may differ in case from the name made here: the
                // question is about it, and the caller writes it.
                const QString chosen = r;
                r += e;
                const QString existing = win32::FileASaveReplaces(r);
                if (!existing.isEmpty()) {
                    if (!ReplaceConfirmed(existing, Prompt)) {
                        // A shutdown answers the question too: no dialog opens again.
                        if (forms::ShutdownRequested()) return;
                        folder = sel->SelectedPath;
                        proposed = chosen;
                        continue;
                    }
                    r = existing;
                }
            }
            result = r;
            return;
        }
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
