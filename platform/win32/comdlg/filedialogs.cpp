// Open and save on Qt's own file dialog.
#include "platform/win32/comdlg/comdlg.h"
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/application.h"
#include "platform/forms/internal.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/strings.h"
#include "platform/win32/user/user.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

namespace win32 {

namespace {

// "Text (*.txt)" NUL "*.txt;*.text" NUL NUL as Qt's filters, "Text (*.txt) (*.txt *.text)".
// Qt reads the patterns from the last parenthesis; blanks around a pattern are dropped.
QStringList NameFilters(const QString& filter) {
    QStringList result;
    const QStringList items = filter.split(QChar(0));
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].isEmpty() && items[i + 1].isEmpty()) break;
        QStringList patterns;
        for (const QString& p : items[i + 1].split(u';')) {
            const QString t = p.trimmed();
            if (!t.isEmpty()) patterns << t;
        }
        if (patterns.isEmpty()) patterns << QStringLiteral("*");
        // "*.*" means every file, also those without a dot.
        for (QString& p : patterns)
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        // A description that already ends with its patterns ("Text (*.txt)") is shown
        // as it is; otherwise the patterns follow it.
        const QString description = items[i].trimmed();
        const qsizetype open = description.lastIndexOf(u'(');
        if (open >= 0 && description.endsWith(u')')) {
            const QStringList shown = description.mid(open + 1, description.size() - open - 2)
                                          .replace(u';', u' ')
                                          .split(u' ', Qt::SkipEmptyParts);
            if (shown == patterns) {
                result << description;
                continue;
            }
        }
        result << QStringLiteral("%1 (%2)").arg(description, patterns.join(u' '));
    }
    return result;
}

// The text before the first NUL.
QString UpToNul(const QString& s) {
    const qsizetype nul = s.indexOf(QChar(0));
    return nul < 0 ? s : s.left(nul);
}

qsizetype AnsiSize(const QString& s) { return rt::ToAnsi(s).size(); }

// The buffer's text padded with NULs to `size` characters.
QString Padded(const QString& text, DWORD size) {
    QString result = text;
    if (result.size() < static_cast<qsizetype>(size)) result += QString(size - result.size(), QChar(0));
    return result;
}

// Qt's file dialog that tells the record's hook procedure what happens in it, and that
// reads several chosen files from its own list.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* owner, OPENFILENAMEA* ofn) : QFileDialog(owner), ofn_(ofn) {
        if (!(ofn->Flags & OFN_ENABLEHOOK) || !ofn->lpfnHook) return;
        // The hook's window is a child of the dialog, as a published hook's is.
        hookChild_ = new QWidget(this);
        hookChild_->setObjectName(QStringLiteral("hookWindow"));
        hookChild_->hide();
        dialogHwnd_ = forms::internal::NewHwnd(this);
        hookHwnd_ = forms::internal::NewHwnd(hookChild_);
    }
    ~FileDialog() override {
        if (dialogHwnd_) forms::internal::ReleaseHwnd(dialogHwnd_);
        if (hookHwnd_) forms::internal::ReleaseHwnd(hookHwnd_);
    }

    // Once the dialog is set up: the changes the user makes from now on reach the hook.
    void RelayChanges() {
        if (!hookHwnd_) return;
        connect(this, &QFileDialog::currentChanged, this, [this] { Notify(CDN_SELCHANGE); });
        // Every way to another folder (a double-click, the parent button, a folder typed
        // with Enter, Back and Forward, the look-in list) sets the list's root: that is
        // where a change of folder is heard, once.
        shownFolder_ = directory().absolutePath();
        const auto folderShown = [this](const QString& folder) {
            const QString now = QDir(folder).absolutePath();
            if (now == shownFolder_) return;
            shownFolder_ = now;
            Notify(CDN_FOLDERCHANGE);
        };
        if (auto* model = findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model")))
            connect(model, &QFileSystemModel::rootPathChanged, this, folderShown);
        else
            connect(this, &QFileDialog::directoryEntered, this, folderShown);
        connect(this, &QFileDialog::filterSelected, this, [this] { Notify(CDN_TYPECHANGE); });
    }
    // After exec: the hook hears that the dialog has gone.
    void Finish() {
        if (initialised_) Hook(WM_DESTROY, 0);
        initialised_ = false;
    }
    // The files the user accepted: full paths.
    QStringList Chosen() const { return chosen_; }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (hookHwnd_ && !initialised_) {
            initialised_ = true;
            Hook(WM_INITDIALOG, reinterpret_cast<LPARAM>(ofn_));
        }
    }

    void accept() override {
        if (acceptMode() == AcceptSave && AcceptedAsExisting()) return;
        // The name box cannot tell names apart that hold a double quote ("a.txt" "q"uote.txt"
        // splits wrongly), so a selection made in the list is taken from the list.
        if (fileMode() == ExistingFiles) {
            const QStringList listed = ListedSelection();
            if (!listed.isEmpty()) {
                chosen_ = listed;
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

    void done(int result) override {
        if (result == Accepted) {
            if (chosen_.isEmpty()) chosen_ = InTypedOrder(selectedFiles());
            if (initialised_) {
                SetWindowLongA(hookHwnd_, DWL_MSGRESULT, 0);
                Notify(CDN_FILEOK);
                if (GetWindowLongA(hookHwnd_, DWL_MSGRESULT) != 0) {
                    chosen_.clear();
                    return;  // the hook refused the name: the dialog stays open
                }
            }
        } else {
            chosen_.clear();
        }
        QFileDialog::done(result);
    }

private:
    // A name that differs only in case from an existing file stands for that file: the
    // question before replacing it, if asked for, is about it, and the dialog gives its
    // own name. True when that decided the accept.
    bool AcceptedAsExisting() {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit || edit->text().trimmed().isEmpty()) return false;
        const QStringList files = selectedFiles();  // with the default extension added
        if (files.size() != 1) return false;
        const QFileInfo info(files.first());
        if (info.exists()) return false;  // the dialog asks about it itself
        const QString existing = FileASaveReplaces(info.absoluteFilePath());
        if (existing.isEmpty() || QFileInfo(existing).isDir()) return false;
        if (!testOption(DontConfirmOverwrite)) {
            const QString question = QFileInfo(existing).fileName() +
                                     QStringLiteral(" already exists.\nDo you want to replace it?");
            if (QMessageBox::warning(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes)
                return true;  // the dialog stays open for another name
        }
        chosen_ = QStringList{existing};
        QDialog::accept();
        return true;
    }

    intptr_t Hook(UINT msg, LPARAM lParam) { return ofn_->lpfnHook(hookHwnd_, msg, 0, lParam); }
    void Notify(int32_t code) {
        if (!initialised_) return;
        OFNOTIFYA note;
        note.hdr = {static_cast<int32_t>(dialogHwnd_), 0, code};
        note.lpOFN = ofn_;
        Hook(WM_NOTIFY, reinterpret_cast<LPARAM>(&note));
    }

    // The files selected in the dialog's list of the folder shown, while the name box
    // shows just them as the dialog wrote them there; otherwise the user typed names, and
    // those count.
    QStringList ListedSelection() const {
        auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!view || !edit || !view->selectionModel()) return {};
        QStringList paths, names;
        for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
            if (index.parent() != view->rootIndex()) continue;
            const QString path = index.data(QFileSystemModel::FilePathRole).toString();
            if (path.isEmpty() || QFileInfo(path).isDir()) continue;
            paths << path;
            names << index.data().toString();
        }
        if (names.size() > 1)
            for (QString& n : names) n = u'"' + n + u'"';
        if (paths.isEmpty() || edit->text() != names.join(u' ')) return {};
        return paths;
    }

    // Qt gives several files in the order of its list's selection, which it makes from
    // the names typed and which the folder's listing, still coming in, may reorder: the
    // names typed keep the order the user gave them.
    QStringList InTypedOrder(const QStringList& files) const {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (fileMode() != ExistingFiles || files.size() < 2 || !edit) return files;
        const QStringList tokens = edit->text().split(u'"');
        QStringList ordered;
        for (qsizetype i = 1; i < tokens.size(); i += 2) {  // the even ones lie between names
            const QString path = QDir::cleanPath(QDir(directory()).absoluteFilePath(tokens[i]));
            for (const QString& file : files)
                if (QDir::cleanPath(file) == path && !ordered.contains(file)) ordered << file;
        }
        return ordered.size() == files.size() ? ordered : files;
    }

    OPENFILENAMEA* ofn_;
    QWidget* hookChild_ = nullptr;
    int dialogHwnd_ = 0;
    int hookHwnd_ = 0;
    bool initialised_ = false;
    QStringList chosen_;
    QString shownFolder_;
};

// The folder and the name that a proposed text stands for. "/" separates. "\" is a
// character of Linux file names (a name the dialog gave before may hold one); it
// separates only in the caller's own path text, that is when the text read as it is
// leads to no existing folder, or names no existing file while read with "\" as "/" it
// leads to an existing folder.
void SplitProposed(const QString& proposed, QString& folder, QString& name) {
    const auto read = [&folder](const QString& text, QString& into, QString& named) {
        const QFileInfo info(QDir(folder), text);
        named = info.fileName();
        if (!text.contains(u'/')) {
            into = folder;
            return true;
        }
        into = info.absolutePath();
        return info.absoluteDir().exists();
    };
    QString literalFolder, literalName;
    const bool literalFolderExists = read(proposed, literalFolder, literalName);
    if (proposed.contains(u'\\')) {
        QString folderB, nameB;
        const bool backslashFolderExists = read(QString(proposed).replace(u'\\', u'/'), folderB, nameB);
        const bool literalFile = QFileInfo(QDir(folder), proposed).exists();
        if (!(literalFolderExists && (literalFile || !backslashFolderExists))) {
            if (backslashFolderExists) folder = folderB;
            name = nameB;
            return;
        }
    }
    if (literalFolderExists) folder = literalFolder;
    name = literalName;
}

// The folder that all the chosen files share (the root folder at least).
QString CommonFolder(const QStringList& files) {
    QStringList common = QFileInfo(files.first()).absolutePath().split(u'/');
    for (const QString& f : files) {
        const QStringList parts = QFileInfo(f).absolutePath().split(u'/');
        qsizetype n = 0;
        while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
        common = common.mid(0, n);
    }
    const QString folder = common.join(u'/');
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

BOOL RunFileDialog(OPENFILENAMEA* ofn, bool save) {
    comdlg::SetExtendedError(0);
    if (!ofn || ofn->lStructSize != OPENFILENAME_SIZE) return comdlg::Fail(CDERR_STRUCTSIZE);
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) return comdlg::Fail(FNERR_INVALIDFILENAME);
    const QString proposed = UpToNul(*ofn->lpstrFile);
    // The buffer must hold the proposed name and its NUL.
    if (AnsiSize(proposed) + 1 > static_cast<qsizetype>(ofn->nMaxFile)) return comdlg::Fail(FNERR_INVALIDFILENAME);
    forms::EnsureApplication();

    const DWORD flags = ofn->Flags;
    const bool multi = !save && (flags & OFN_ALLOWMULTISELECT);
    FileDialog dialog(comdlg::OwnerWidget(ofn->hwndOwner), ofn);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (multi)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (!save && (flags & OFN_FILEMUSTEXIST))
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && (flags & OFN_OVERWRITEPROMPT)));
    // Patterns match without regard to case: "*.txt" also lists "NOTES.TXT", as callers
    // written for case-blind file names expect.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setWindowTitle(!ofn->lpstrTitle.isEmpty()              ? ofn->lpstrTitle
                          : save                                  ? QStringLiteral("Save As")
                                                                  : QStringLiteral("Open"));
    if (!ofn->lpstrDefExt.isEmpty()) dialog.setDefaultSuffix(ofn->lpstrDefExt);

    const QStringList filters = NameFilters(ofn->lpstrFilter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const DWORD index = ofn->nFilterIndex;
        if (index >= 1 && index <= static_cast<DWORD>(filters.size())) dialog.selectNameFilter(filters[index - 1]);
    }

    QString folder = ofn->lpstrInitialDir;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::currentPath();
    // A proposed name with a folder opens in that folder.
    QString name;
    if (!proposed.isEmpty()) SplitProposed(proposed, folder, name);
    dialog.setDirectory(folder);
    if (!name.isEmpty()) dialog.selectFile(name);

    // The read-only box: shown unless hidden, ticked by OFN_READONLY.
    QCheckBox* readOnly = nullptr;
    if (!save && !(flags & OFN_HIDEREADONLY)) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            readOnly = new QCheckBox(QStringLiteral("Open as &read-only"), &dialog);
            readOnly->setObjectName(QStringLiteral("readOnlyBox"));
            readOnly->setChecked(flags & OFN_READONLY);
            grid->addWidget(readOnly, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }

    dialog.RelayChanges();
    comdlg::FitToScreen(&dialog);
    const bool accepted = comdlg::Accepted(dialog);
    dialog.Finish();
    if (!accepted) return FALSE;

    QStringList files = dialog.Chosen();
    if (files.isEmpty()) return FALSE;
    for (QString& f : files) f = QDir::cleanPath(QFileInfo(f).absoluteFilePath());
    QString result;
    qsizetype offset = 0;
    if (multi && files.size() > 1) {
        // Files typed with a folder of their own ("../other/b.txt") come after the folder
        // they all share, each with the rest of its path, so that folder + "/" + name is
        // the file.
        const QString dir = CommonFolder(files);
        const qsizetype skip = dir.endsWith(u'/') ? dir.size() : dir.size() + 1;
        result = dir + QChar(0);
        offset = dir.size() + 1;
        for (const QString& f : files) result += f.mid(skip) + QChar(0);
        result += QChar(0);
    } else {
        result = files.first() + QChar(0);
        if (multi) result += QChar(0);
        offset = files.first().lastIndexOf(u'/') + 1;
    }
    if (AnsiSize(result) > static_cast<qsizetype>(ofn->nMaxFile)) return comdlg::Fail(FNERR_BUFFERTOOSMALL);

    const QString title = QFileInfo(files.first()).fileName();
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        if (AnsiSize(title) + 1 > static_cast<qsizetype>(ofn->nMaxFileTitle))
            return comdlg::Fail(FNERR_BUFFERTOOSMALL);
        *ofn->lpstrFileTitle = Padded(title + QChar(0), ofn->nMaxFileTitle);
    }
    *ofn->lpstrFile = Padded(result, ofn->nMaxFile);

    DWORD out = flags & ~(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
    if (readOnly && readOnly->isChecked()) out |= OFN_READONLY;
    const QString chosenName = files.size() == 1 ? title : QString();
    const qsizetype dot = chosenName.lastIndexOf(u'.');
    if (!ofn->lpstrDefExt.isEmpty() && files.size() == 1 &&
        (dot < 0 || chosenName.mid(dot + 1).compare(ofn->lpstrDefExt, Qt::CaseInsensitive) != 0))
        out |= OFN_EXTENSIONDIFFERENT;
    ofn->Flags = out;
    ofn->nFileOffset = static_cast<WORD>(offset);
    ofn->nFileExtension =
        files.size() == 1 && dot > 0 ? static_cast<WORD>(offset + dot + 1) : static_cast<WORD>(0);
    if (!filters.isEmpty()) {
        const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
        ofn->nFilterIndex = chosen >= 0 ? static_cast<DWORD>(chosen + 1) : 1;
    }
    return TRUE;
}

}  // namespace

QString FileASaveReplaces(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return path;
    const QDir folder = info.absoluteDir();
    if (!folder.exists()) return {};
    const QString wanted = rt::FoldCase(info.fileName());
    QString found;
    int matches = 0;
    const QStringList entries =
        folder.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (rt::FoldCase(entry) != wanted) continue;
        found = entry;
        if (++matches > 1) return {};  // no one file is meant: the exact name is created
    }
    return matches == 1 ? folder.filePath(found) : QString();
}

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, true); }

int16_t GetFileTitleA(const QString& file, QString* title, WORD size) {
    const QString path = UpToNul(file);
    if (path.isEmpty() || path.endsWith(u'/') || path.endsWith(u'\\')) return -1;
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(cut + 1);
    const qsizetype needed = AnsiSize(name) + 1;
    if (!title || needed > size) return static_cast<int16_t>(std::min<qsizetype>(needed, 0x7FFF));
    *title = Padded(name + QChar(0), size);
    return 0;
}

}  // namespace win32
