// The spelling checker on word lists of the public collection's sizes, built from
// Debian's American English word list (wamerican): loading the seven lists, checking
// known words, and recolouring a rich-text box of 10,000 words of which one in ten is
// unknown. Beside them, in the same run: Python reading the same seven files into a set,
// and hunspell with its American English dictionary (hunspell-en-us) checking the same
// words. hunspell is a program: its figure for the words alone is the run over many
// words less the run over one word (its start-up and dictionary load).
#include "bench/benchsupport.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "dialogs/spell.h"
#include "platform/forms/toolkit.h"
#include "platform/runtime/app.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <random>

namespace {

using bench_support::RunQuietly;
using bench_support::WorkFolder;

const char* kWordList = "/usr/share/dict/american-english";
const char* kHunspellDictionary = "/usr/share/hunspell/en_US";

// The lists in the checker's order, with about the line counts of the public lists.
const std::array<std::pair<const char*, int>, 7> kLists = {{
    {"Custom.txt", 1000},
    {"2of12inf.txt", 80000},
    {"5desk.txt", 60000},
    {"2of4brif.txt", 60000},
    {"2of12.txt", 40000},
    {"6of12.txt", 32000},
    {"3esl.txt", 22000},
}};
constexpr int kWords = 10000;

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Runs a program with its standard output in a file.
void RunToFile(const std::vector<std::string>& argv, const QString& output) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, native(output).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

QStringList readLines(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void writeText(const QString& file, const QString& text) {
    QFile f(file);
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
}

struct Fixture {
    QString programFolder;
    QStringList known;   // in a list and known to hunspell
    QString knownFile;   // those words, one a line
    QString knownFile10; // the same ten times over
    QString oneWordFile;
    QString text;        // 10,000 words, one in ten unknown, twelve to a line
    QString textFile;
    bool ok = false;
};

const Fixture& fixture() {
    static Fixture fx = [] {
        Fixture f;
        f.programFolder = WorkFolder().path() + QStringLiteral("/spell");
        QDir().mkpath(f.programFolder + QStringLiteral("/Dict"));
        const QStringList all = readLines(QString::fromLatin1(kWordList));
        if (all.size() < 90000) return f;

        QSet<QString> inLists;
        for (size_t i = 0; i < kLists.size(); ++i) {
            QStringList words = all;
            std::shuffle(words.begin(), words.end(), std::mt19937(static_cast<unsigned>(2376 + i)));
            words = words.mid(0, kLists[i].second);
            for (const QString& w : words) inLists.insert(w);
            writeText(f.programFolder + QStringLiteral("/Dict/") + QString::fromLatin1(kLists[i].first),
                      words.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        }

        // Candidates from the lists; those hunspell does not know are left out.
        QStringList candidates(inLists.begin(), inLists.end());
        std::sort(candidates.begin(), candidates.end());
        std::shuffle(candidates.begin(), candidates.end(), std::mt19937(1440));
        candidates = candidates.mid(0, kWords * 2);
        const QString candidateFile = WorkFolder().path() + QStringLiteral("/candidates.txt");
        const QString unknownFile = WorkFolder().path() + QStringLiteral("/unknown.txt");
        writeText(candidateFile, candidates.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        RunToFile({"hunspell", "-l", "-d", kHunspellDictionary, native(candidateFile)}, unknownFile);
        const QStringList unknown = readLines(unknownFile);
        const QSet<QString> rejected(unknown.begin(), unknown.end());
        for (const QString& w : candidates) {
            // hunspell takes a word apart at apostrophes and dots: plain words only.
            if (rejected.contains(w) || w.contains(QLatin1Char('\''))) continue;
            f.known << w;
            if (f.known.size() == kWords) break;
        }
        if (f.known.size() < kWords) return f;

        f.knownFile = WorkFolder().path() + QStringLiteral("/known.txt");
        f.knownFile10 = WorkFolder().path() + QStringLiteral("/known10.txt");
        f.oneWordFile = WorkFolder().path() + QStringLiteral("/one.txt");
        const QString lines = f.known.join(QLatin1Char('\n')) + QLatin1Char('\n');
        writeText(f.knownFile, lines);
        writeText(f.knownFile10, lines.repeated(10));
        writeText(f.oneWordFile, f.known.first() + QLatin1Char('\n'));

        std::mt19937 random(25);
        QStringList text;
        for (int i = 0; i < kWords; ++i) {
            QString word = f.known[i];
            if (i % 10 == 9) {
                word = QStringLiteral("zq");
                for (int k = 0; k < 6; ++k) word += QChar('a' + static_cast<int>(random() % 26));
            }
            text << word + (i % 12 == 11 ? QStringLiteral("\r\n") : QStringLiteral(" "));
        }
        f.text = text.join(QString());
        f.textFile = WorkFolder().path() + QStringLiteral("/text.txt");
        writeText(f.textFile, f.text);
        f.ok = true;
        return f;
    }();
    return fx;
}

bool prepare(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("needs wamerican and hunspell-en-us (scripts/setup installs them)");
        return false;
    }
    rt::App().Path = f.programFolder;
    modFW::Logging().NOLOGGING(true);
    return true;
}

void BM_InitDict(benchmark::State& state) {
    if (!prepare(state)) return;
    for (auto _ : state) {
        auto spell = std::make_unique<cSharedSpell>();
        if (!spell->InitDict()) state.SkipWithError("the lists did not load");
        // Releasing the lists is not part of the load.
        state.PauseTiming();
        spell.reset();
        state.ResumeTiming();
    }
}

// The peer of the load: the same seven files read into one set of folded words.
void BM_PythonLoadLists(benchmark::State& state) {
    if (!prepare(state)) return;
    const std::string script =
        "import sys\n"
        "s = set()\n"
        "for name in sys.argv[1:]:\n"
        "    for line in open(name, encoding='utf-8', newline='').read().splitlines():\n"
        "        s.add(line.casefold())\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    for (const auto& list : kLists)
        argv.push_back(native(fixture().programFolder + QStringLiteral("/Dict/") + QString::fromLatin1(list.first)));
    for (auto _ : state) RunQuietly(argv);
}

void BM_PythonStartup(benchmark::State& state) {
    for (auto _ : state) RunQuietly({"/usr/bin/python3", "-c", "import sys"});
}

void BM_WordOKKnown(benchmark::State& state) {
    if (!prepare(state)) return;
    cSharedSpell spell;
    spell.InitDict();
    int missed = 0;
    for (const QString& w : fixture().known) missed += spell.WordOK(w) ? 0 : 1;
    if (missed) state.SkipWithError("a known word was not found");
    for (auto _ : state)
        for (const QString& w : fixture().known) benchmark::DoNotOptimize(spell.WordOK(w));
    state.SetItemsProcessed(state.iterations() * kWords);
}

// hunspell checking the same 10,000 words: ten times over less one word, per 10,000.
void BM_HunspellKnown(benchmark::State& state) {
    if (!prepare(state)) return;
    using clock = std::chrono::steady_clock;
    const std::string big = native(fixture().knownFile10);
    const std::string one = native(fixture().oneWordFile);
    for (auto _ : state) {
        const auto t0 = clock::now();
        RunQuietly({"hunspell", "-l", "-d", kHunspellDictionary, big});
        const auto t1 = clock::now();
        RunQuietly({"hunspell", "-l", "-d", kHunspellDictionary, one});
        const auto t2 = clock::now();
        const double words = std::chrono::duration<double>((t1 - t0) - (t2 - t1)).count();
        state.SetIterationTime(std::max(words, 0.0) / 10.0);
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}

class BenchForm : public forms::Form {
public:
    BenchForm() : Form("frmBench") {}
    forms::RichTextBox txtMain{*this, "txtMain"};

protected:
    void Design() override {
        SetClientSize(9000, 7000);
        txtMain.Move(0, 0, 9000, 7000);
    }
};

// The whole recolouring of the box, its layout and painting included.
void BM_SpellCheckRichText(benchmark::State& state) {
    if (!prepare(state)) return;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    forms::EnsureApplication();
    cSharedSpell spell;
    spell.InitDict();
    BenchForm form;
    form.Show();
    form.txtMain.SetText(fixture().text);
    forms::DoEvents();
    for (auto _ : state) {
        spell.SpellCheckRichText(form.txtMain, false, forms::vbBlack, forms::vbRed);
        forms::DoEvents();
    }
    state.SetItemsProcessed(state.iterations() * kWords);
    form.Unload();
}

// hunspell listing the unknown words of the same text: one whole run.
void BM_HunspellText(benchmark::State& state) {
    if (!prepare(state)) return;
    const std::string text = native(fixture().textFile);
    for (auto _ : state) RunQuietly({"hunspell", "-l", "-d", kHunspellDictionary, text});
    state.SetItemsProcessed(state.iterations() * kWords);
}

}  // namespace

BENCHMARK(BM_InitDict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonLoadLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonStartup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordOKKnown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HunspellKnown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpellCheckRichText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HunspellText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
