// frmMain: the task list, its tray entries and task runs.
#include "launcher/frmmain.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/runtime/app.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"
#include "platform/win32/files.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <numeric>
#include <string>
#include <vector>

namespace {

const QString kModule = QStringLiteral("frmMain");

// One step of the scan: "object already loaded" is expected and passed over, anything
// else is queued in the log; either way the scan goes on.
template <class F>
void ScanStep(F&& step) {
    TrapStep("ScanTasks", kModule, std::forward<F>(step), PassingOver(360));
}

// The order in which the sorted list box would hold these texts, each added after the
// ones that equal it: a stable sort by the list's own comparison, which ignores case.
// Two texts of plain ASCII compare as their lower-case forms do, made once per text:
// the same order, without folding both texts again in each of the n log n comparisons
// (most of a scan of thousands of tasks). Any other pair goes to the list's comparison.
// The lower-case forms are kept as bytes (for ASCII, comparing bytes orders as comparing
// the UTF-16 units does), with their first eight bytes as one number, most significant
// first and padded with zeros: two different numbers order as the texts do, and only
// equal ones need the bytes.
std::vector<int> SortedOrder(const QStringList& texts) {
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::string> lower(texts.size());
    std::vector<uint64_t> head(texts.size());
    std::vector<char> ascii(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        ascii[i] = rt::IsAscii(texts[i]);
        if (!ascii[i]) continue;
        std::string& bytes = lower[i];
        bytes.resize(size_t(texts[i].size()));
        const QChar* from = texts[i].constData();
        for (size_t k = 0; k < bytes.size(); ++k) {
            const char c = char(from[k].unicode());
            bytes[k] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
        for (size_t k = 0; k < 8; ++k)
            head[i] = head[i] << 8 | (k < bytes.size() ? uint8_t(bytes[k]) : 0);
    }
    QStringList one(QString{});
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (ascii[a] && ascii[b]) return head[a] != head[b] ? head[a] < head[b] : lower[a] < lower[b];
        one[0] = texts[b];
        return forms::SortedInsertPosition(one, texts[a]) == 0;
    });
    return order;
}

// A row's or a tray entry's own file, or "" once it is gone. The file calls would take
// a file whose name differs only in case for a missing one: a second Delete on the row
// would erase, Run and Edit would open, a file that the list never showed.
QString OwnFile(const QString& path) {
    return win32::GetFileAttributesExactA(path) == win32::INVALID_FILE_ATTRIBUTES ? QString() : path;
}

}  // namespace

QString frmMain::TaskFolder() const { return rt::App().Path + QStringLiteral("/Tasks/"); }

void frmMain::ScanTasks() {
    ScanStep([] { modFW::Subs().BusyMouse(); });
    ScanStep([&] {
        scannedFolder_ = TaskFolder();
        scannedNames_.clear();
        List1.Clear();
    });

    rt::CollectionRef files;
    ScanStep([&] {
        files = rt::NewCollection();
        modFW::FileSubs().FillFiles(scannedFolder_, QStringLiteral(".txt"), files);
    });
    const int found = files ? files->Count() : 0;

    QStringList displayNames;
    scannedNames_.reserve(found);
    displayNames.reserve(found);
    for (int n = 1; n <= found; ++n) {
        ScanStep([&] {
            const QString name = files->Item(n).CStr();
            const QString display = modFW::FileSubs().FileWithoutExt(name);
            scannedNames_ << name;
            displayNames << display;
        });
    }
    // The rows go in where the sorted list would put them one by one (after equal
    // rows), found in one sort rather than a search of the whole list per row. Each row
    // remembers the file it came from (ItemData: its position in the scan, from 1).
    // All rows go in at once, each with its item data before the list shows it, and the
    // tray entries follow the rows in one pass.
    QStringList rows;
    QList<int> positions;
    ScanStep([&] {
        rows.reserve(displayNames.size());
        positions.reserve(displayNames.size());
        for (int position : SortedOrder(displayNames)) {
            rows << displayNames[position];
            positions << position + 1;
        }
        List1.AppendItems(rows, positions);
    });
    // Entries a former scan left past the new ones go first, those it left for the menu
    // to load included: the fill itself then waits until the tray menu is opened.
    ScanStep([&] { mnuFolder.UnloadFrom(found); });
    // Each entry's Tag, the full path of its file, is made as the entry loads.
    ScanStep([&] {
        mnuFolder.SetItemsTaggedBy(rows, [folder = scannedFolder_, names = scannedNames_, positions](int i) {
            return folder + names[positions[i] - 1];
        });
    });

    ScanStep([&] {
        if (List1.ListCount() == 0) {
            cmdDelete.SetEnabled(false);
            cmdEdit.SetEnabled(false);
            cmdRun.SetEnabled(false);
        } else {
            List1.SetListIndex(0);
            cmdDelete.SetEnabled(true);
            cmdEdit.SetEnabled(true);
            cmdRun.SetEnabled(true);
        }
    });
    ScanStep([&] { UpdateDriveButtons(); });
    ScanStep([] { modFW::Subs().NormalMouse(); });
}

QString frmMain::RowPath(int row) {
    if (row >= 0 && row < List1.ListCount()) {
        const int position = List1.ItemData(row);
        if (position >= 1 && position <= scannedNames_.size()) return scannedFolder_ + scannedNames_[position - 1];
    }
    // No row chosen: the name the row's text would give.
    return TaskFolder() + List1.Text() + QStringLiteral(".txt");
}

void frmMain::RunTaskFile(const QString& FilePath) {
    // A window not made yet (the command-line run) has nothing to hide; touching it
    // would make it.
    if (IsLoaded()) HideMain();
    forms::DoEvents();
    modFW::Subs().BusyMouse();
    cSharedFileSubs& files = modFW::FileSubs();
    QString text;
    files.LoadTextFile(FilePath, text);
    // One line at a time: a list of every line would cost many times the file.
    rt::LineReader lines(text);
    text.clear();
    QString piece;
    while (lines.Next(piece)) {
        if (forms::ShutdownRequested()) break;  // a logout or kill: the rest is not opened
        if (piece.isEmpty()) continue;
        QString folder = files.PathOnly(piece);
        folder.remove(u'"');
        files.RunFile(piece, folder);
    }
    modFW::Subs().NormalMouse();
}

void frmMain::cmdRun_Click() { RunTaskFile(OwnFile(RowPath(List1.ListIndex()))); }

void frmMain::mnuFolder_Click(int Index) { RunTaskFile(OwnFile(mnuFolder[Index].Tag())); }

void frmMain::cmdEdit_Click() {
    if (List1.ListCount() == 0) return;
    if (const QString file = OwnFile(RowPath(List1.ListIndex())); !file.isEmpty())
        modFW::FileSubs().RunFile(file, QString());
}

void frmMain::cmdDelete_Click() {
    if (forms::MsgBox(QStringLiteral("Are you sure?"), forms::vbYesNo, rt::App().Title) != forms::vbYes) return;
    if (const QString file = OwnFile(RowPath(List1.ListIndex())); !file.isEmpty()) modFW::FileSubs().EraseFile(file);
}
