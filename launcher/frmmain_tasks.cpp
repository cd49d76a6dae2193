// frmMain: the task list, its tray entries and task runs.
#include "launcher/frmmain.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/runtime/app.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/strings.h"
#include "platform/win32/files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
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
// ones that equal it: a sort by the list's own comparison, which ignores case, with
// equal texts in their given order. Two texts of plain ASCII compare as their
// lower-case forms do, made once per text: the same order, without folding both texts
// again in each of the n log n comparisons (most of a scan of thousands of tasks). Any
// other pair goes to the list's comparison. The lower-case forms are kept as bytes (for
// ASCII, comparing bytes orders as comparing the UTF-16 units does), all in one buffer.
// The sort moves small records: eight bytes of the lower-case form as one number, most
// significant first and padded with zeros, taken after the start that all the ASCII
// texts share (task names often begin alike), and the text's position. Two different
// numbers order as the texts do; only equal ones need the rest of the bytes.
std::vector<int> SortedOrder(const QStringList& texts) {
    const size_t n = size_t(texts.size());
    std::vector<char> ascii(n);
    std::vector<size_t> start(n + 1);
    std::string lower;
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        ascii[i] = rt::IsAscii(texts[qsizetype(i)]);
        if (ascii[i]) total += size_t(texts[qsizetype(i)].size());
    }
    lower.resize(total);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        start[i] = at;
        if (!ascii[i]) continue;
        const QChar* from = texts[qsizetype(i)].constData();
        for (qsizetype k = 0, size = texts[qsizetype(i)].size(); k < size; ++k) {
            const char c = char(from[k].unicode());
            lower[at++] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
    }
    start[n] = at;
    const auto bytesOf = [&](size_t i) { return std::string_view(lower).substr(start[i], start[i + 1] - start[i]); };

    // The start shared by all the ASCII texts.
    std::string_view shared;
    bool first = true;
    for (size_t i = 0; i < n; ++i) {
        if (!ascii[i]) continue;
        const std::string_view bytes = bytesOf(i);
        if (first) {
            shared = bytes;
            first = false;
        } else {
            size_t same = 0;
            const size_t most = std::min(shared.size(), bytes.size());
            while (same < most && shared[same] == bytes[same]) ++same;
            shared = shared.substr(0, same);
        }
        if (shared.empty()) break;
    }
    const size_t skip = shared.size();

    struct Record {
        uint64_t head;
        int position;
        bool ascii;
    };
    std::vector<Record> records(n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t head = 0;
        if (ascii[i]) {
            const std::string_view bytes = bytesOf(i);
            for (size_t k = skip; k < skip + 8; ++k) head = head << 8 | (k < bytes.size() ? uint8_t(bytes[k]) : 0);
        }
        records[i] = {head, int(i), ascii[i] != 0};
    }
    std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        const size_t i = size_t(a.position), j = size_t(b.position);
        if (a.ascii && b.ascii) {
            if (a.head != b.head) return a.head < b.head;
            const std::string_view x = bytesOf(i), y = bytesOf(j);
            const size_t from = std::min({skip + 8, x.size(), y.size()});
            if (const int order = x.substr(from).compare(y.substr(from)); order != 0) return order < 0;
        } else if (const int order = forms::SortedCompare(texts[qsizetype(i)], texts[qsizetype(j)]); order != 0) {
            return order < 0;
        }
        return a.position < b.position;  // equal texts keep their order
    });
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = records[i].position;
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
