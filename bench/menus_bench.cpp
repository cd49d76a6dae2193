// The tray menu of a form beside a plain QMenu holding the same entries, both in the same
// run, interleaved (one of each per iteration), with the medians and their ratio:
//   BM_FirstOpening/N   a form's tray-style menu (fixed entries around a menu-item array)
//                       given a fill of N entries and popped up for the first time, until
//                       it is laid out and drawn; beside a QMenu filled by addAction with
//                       the same entries, popped up and drawn (and that opening alone,
//                       without the fill).
//   BM_UnloadWithMenuOpen/N
//                       unloading a form whose pop-up menu of N entries is open, its Qt
//                       objects deleted; beside deleting an open QMenu of N entries.
// Runs on any Qt platform (QT_QPA_PLATFORM=offscreen, or xcb under Xvfb).
#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/forms/menus.h"

#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

using bench_support::Now;

// The tray menu as the launcher's main window has it.
class TrayForm : public forms::Form {
public:
    TrayForm() : Form("frmBench") {}

    forms::Menu mnuTray{*this, "mnuTray"};
    forms::Menu mnuQuit{mnuTray, "mnuQuit"};
    forms::Menu pbar1{mnuTray, "pbar1"};
    forms::MenuArray mnuFolder{mnuTray, "mnuFolder"};
    forms::Menu pbar2{mnuTray, "pbar2"};
    forms::Menu mnuShow{mnuTray, "mnuShow"};
    forms::Menu mnuDismiss{mnuTray, "mnuDismiss"};

protected:
    void Design() override {
        mnuTray.SetCaption(QStringLiteral("Tray"));
        mnuTray.SetVisible(false);
        mnuQuit.SetCaption(QStringLiteral("Quit"));
        pbar1.SetCaption(QStringLiteral("-"));
        mnuFolder.SetLiteralCaptions(true);
        mnuFolder.SetLongIndexes(true);
        mnuFolder.Load(0);
        mnuFolder[0].SetCaption(QStringLiteral("Task"));
        pbar2.SetCaption(QStringLiteral("-"));
        mnuShow.SetCaption(QStringLiteral("Show Main"));
        mnuDismiss.SetCaption(QStringLiteral("Dismiss Menu"));
    }
};

struct Entries {
    QStringList captions;
    QStringList tags;
};

Entries MakeEntries(int count) {
    Entries e;
    e.captions.reserve(count);
    e.tags.reserve(count);
    for (int i = 0; i < count; ++i) {
        e.captions << QStringLiteral("task %1").arg(i, 6, 10, QChar(u'0'));
        e.tags << QStringLiteral("/home/user/Opalrun/Tasks/task %1.txt").arg(i, 6, 10, QChar(u'0'));
    }
    return e;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What a menu shown at the next turn of the event loop needs: its layout, its drawing,
// and the objects that went with deleteLater.
void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The plain peer: the same entries between the same fixed ones.
QMenu* PlainMenu(const Entries& e) {
    auto* menu = new QMenu();
    menu->addAction(QStringLiteral("Quit"));
    menu->addSeparator();
    for (qsizetype i = 0; i < e.captions.size(); ++i) menu->addAction(e.captions[i])->setData(e.tags[i]);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Show Main"));
    menu->addAction(QStringLiteral("Dismiss Menu"));
    return menu;
}

void BM_FirstOpening(benchmark::State& state) {
    forms::EnsureApplication();
    const Entries e = MakeEntries(static_cast<int>(state.range(0)));
    std::vector<double> formMs, plainMs, plainOpenMs;
    for (auto _ : state) {
        TrayForm form;
        form.Load();
        Settle();
        double start = Now();
        form.mnuFolder.SetItems(e.captions, e.tags);
        QMenu* tray = form.mnuTray.Submenu();
        tray->popup(QPoint(0, 0));
        Settle();
        formMs.push_back((Now() - start) * 1000);
        if (tray->actions().size() != e.captions.size() + 5) state.SkipWithError("the menu misses entries");
        tray->hide();
        form.Unload();
        Settle();

        start = Now();
        QMenu* plain = PlainMenu(e);
        const double filled = Now();
        plain->popup(QPoint(0, 0));
        Settle();
        plainMs.push_back((Now() - start) * 1000);
        plainOpenMs.push_back((Now() - filled) * 1000);
        plain->hide();
        delete plain;
        Settle();
        state.SetIterationTime(formMs.back() / 1000);
    }
    state.counters["form_ms"] = Median(formMs);
    state.counters["plain_ms"] = Median(plainMs);
    state.counters["form_over_plain"] = Median(formMs) / Median(plainMs);
    // The plain menu's opening alone, its entries in it already: the floor that no
    // menu filled at its first opening reaches, since Qt adds an action in time linear
    // in the menu's length.
    state.counters["plain_open_only_ms"] = Median(plainOpenMs);
    state.counters["form_over_plain_open_only"] = Median(formMs) / Median(plainOpenMs);
}
BENCHMARK(BM_FirstOpening)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_FirstOpening)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnloadWithMenuOpen(benchmark::State& state) {
    forms::EnsureApplication();
    const Entries e = MakeEntries(static_cast<int>(state.range(0)));
    std::vector<double> formMs, plainMs;
    for (auto _ : state) {
        {
            TrayForm form;
            form.Load();
            form.mnuFolder.SetItems(e.captions, e.tags);
            QMenu* tray = form.mnuTray.Submenu();
            tray->popup(QPoint(0, 0));
            Settle();
            const double start = Now();
            form.Unload();
            Settle();
            formMs.push_back((Now() - start) * 1000);
        }
        QMenu* plain = PlainMenu(e);
        plain->popup(QPoint(0, 0));
        Settle();
        const double start = Now();
        delete plain;
        Settle();
        plainMs.push_back((Now() - start) * 1000);
        state.SetIterationTime(formMs.back() / 1000);
    }
    state.counters["form_ms"] = Median(formMs);
    state.counters["plain_ms"] = Median(plainMs);
    state.counters["form_over_plain"] = Median(formMs) / Median(plainMs);
}
BENCHMARK(BM_UnloadWithMenuOpen)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
