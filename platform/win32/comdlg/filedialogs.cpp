// Open and save on Qt's own file dialog.
#include "platform/win32/comdlg/comdlg.h"
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/application.h"
#include "platform/runtime/ansi.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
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
    QFileDialog dialog(comdlg::OwnerWidget(ofn->hwndOwner));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (multi)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (!save && (flags & OFN_FILEMUSTEXIST))
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && (flags & OFN_OVERWRITEPROMPT)));
    // Patterns match without regard to case, as the file dialogs of the original did.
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
    QString name = QString(proposed).replace(u'\\', u'/');
    if (!name.isEmpty() && name.contains(u'/')) {
        // A proposed name with a folder opens in that folder.
        const QFileInfo info(QDir(folder), name);
        if (info.absoluteDir().exists()) folder = info.absolutePath();
        name = info.fileName();
    }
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

    if (dialog.exec() != QDialog::Accepted) return FALSE;

    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return FALSE;
    QString result;
    qsizetype offset = 0;
    if (multi && files.size() > 1) {
        const QString dir = QFileInfo(files.first()).absolutePath();
        result = dir + QChar(0);
        offset = dir.size() + 1;
        for (const QString& f : files) result += QFileInfo(f).fileName() + QChar(0);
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
