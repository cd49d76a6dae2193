// The spelling checker on word lists of the public collection's sizes, built from
// Debian's American English word list (wamerican): loading the seven lists (its time and
// its peak resident memory), checking known words, and recolouring a rich-text box of
// 10,000 words of which one in ten is unknown. Beside them, in the same run: Python
// reading the same seven files into a set, and hunspell with its American English
// dictionary (hunspell-en-us) checking the same words. hunspell is a program: its figure
// for the words alone is the run over many words less the run over one word (its
// start-up and dictionary load).
#include "bench/benchsupport.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "dialogs/spell.h"
#include "platform/forms/toolkit.h"
#include "platform/runtime/app.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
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
const char* kPythonLoad =
    "import sys\n"
    "s = set()\n"
    "for name in sys.argv[1:]:\n"
    "    for line in open(name, encoding='utf-8', newline='').read().splitlines():\n"
    "        s.add(line.casefold())\n";

std::vector<std::string> pythonLoad() {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kPythonLoad};
    for (const auto& list : kLists)
        argv.push_back(native(fixture().programFolder + QStringLiteral("/Dict/") + QString::fromLatin1(list.first)));
    return argv;
}

const std::vector<std::string> kPythonStartup = {"/usr/bin/python3", "-c", "import sys"};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double loadOnce() {
    const double start = bench_support::Now();
    auto spell = std::make_unique<cSharedSpell>();
    const bool ok = spell->InitDict();
    const double took = bench_support::Now() - start;
    return ok ? took : -1;  // releasing the lists is not part of the load
}

double runTimed(const std::vector<std::string>& argv) {
    const double start = bench_support::Now();
    RunQuietly(argv);
    return bench_support::Now() - start;
}

// The load of the seven lists and Python's set of the same words, taken in turns
// (which goes first alternates) so that both meet the same machine; medians. x_python
// sets the load against the whole Python run, x_python_net against it less Python's
// own start-up, measured in the same turn.
void BM_LoadListsBesidePython(benchmark::State& state) {
    if (!prepare(state)) return;
    const std::vector<std::string> python = pythonLoad();
    std::vector<double> ours, theirs, startup;
    bool oursFirst = true;
    for (auto _ : state) {
        double o = 0, p = 0;
        if (oursFirst) {
            o = loadOnce();
            p = runTimed(python);
        } else {
            p = runTimed(python);
            o = loadOnce();
        }
        oursFirst = !oursFirst;
        if (o < 0) {
            state.SkipWithError("the lists did not load");
            break;
        }
        startup.push_back(runTimed(kPythonStartup));
        ours.push_back(o);
        theirs.push_back(p);
        state.SetIterationTime(o);
    }
    if (ours.empty()) return;
    const double o = median(ours), p = median(theirs), s = median(startup);
    state.counters["lists_ms"] = benchmark::Counter(o * 1000);
    state.counters["python_ms"] = benchmark::Counter(p * 1000);
    state.counters["python_startup_ms"] = benchmark::Counter(s * 1000);
    state.counters["x_python"] = benchmark::Counter(o / p);
    if (p > s) state.counters["x_python_net"] = benchmark::Counter(o / (p - s));
}

// The peak resident memory of a process (VmHWM), in MB, as it says itself at its end:
// the figure the kernel hands to its parent also holds the memory of the process that
// started it, up to the start of the program.
double PeakResidentMB(const std::vector<std::string>& argv) {
    const QString output = WorkFolder().path() + QStringLiteral("/peak.txt");
    QFile::remove(output);
    RunToFile(argv, output);
    QFile f(output);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    const double kb = f.readAll().trimmed().toDouble(&ok);
    return ok ? kb / 1024 : -1;
}

// The last thing each process of the memory figure does.
const char* kPythonPeak =
    "print(next(l for l in open('/proc/self/status') if l.startswith('VmHWM:')).split()[1])\n";

void printPeak() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) std::printf("%s\n", line.mid(6).trimmed().split(' ').first().constData());
}

// This program, run again as a child that loads the lists (or only starts, for the
// base line) and ends: see main.
constexpr const char* kLoadListsArg = "--load-lists-in";
constexpr const char* kStartOnlyArg = "--start-only-in";

std::vector<std::string> selfRun(const char* mode) {
    return {native(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()), mode,
            native(fixture().programFolder)};
}

// Peak resident memory of the loaded lists beside Python's set of the same words, each
// less its own start-up (the same process that ends without loading), in turns;
// medians. x_python_net sets the lists against the set; x_python the whole processes.
void BM_PeakMemoryOfListsBesidePython(benchmark::State& state) {
    if (!prepare(state)) return;
    std::vector<std::string> python = pythonLoad();
    python[2] += kPythonPeak;
    const std::vector<std::string> pythonStartup = {kPythonStartup[0], kPythonStartup[1],
                                                    kPythonStartup[2] + std::string("\n") + kPythonPeak};
    std::vector<double> ours, ourBase, theirs, theirBase;
    for (auto _ : state) {
        ours.push_back(PeakResidentMB(selfRun(kLoadListsArg)));
        theirs.push_back(PeakResidentMB(python));
        ourBase.push_back(PeakResidentMB(selfRun(kStartOnlyArg)));
        theirBase.push_back(PeakResidentMB(pythonStartup));
        if (ours.back() < 0 || ourBase.back() < 0 || theirs.back() < 0 || theirBase.back() < 0) {
            state.SkipWithError("a child run failed");
            break;
        }
        state.SetIterationTime(1);
    }
    if (ours.empty()) return;
    const double o = median(ours), ob = median(ourBase), p = median(theirs), pb = median(theirBase);
    state.counters["lists_peak_MB"] = benchmark::Counter(o);
    state.counters["start_only_peak_MB"] = benchmark::Counter(ob);
    state.counters["python_peak_MB"] = benchmark::Counter(p);
    state.counters["python_startup_peak_MB"] = benchmark::Counter(pb);
    state.counters["lists_net_MB"] = benchmark::Counter(o - ob);
    state.counters["python_net_MB"] = benchmark::Counter(p - pb);
    state.counters["x_python"] = benchmark::Counter(o / p);
    if (p > pb) state.counters["x_python_net"] = benchmark::Counter((o - ob) / (p - pb));
}

// The child of the memory figure: the lists of the program folder given, loaded (or
// not) by a checker that lives until the process ends.
int childRun(const char* mode, const char* programFolder) {
    rt::App().Path = QString::fromLocal8Bit(programFolder);
    modFW::Logging().NOLOGGING(true);
    static cSharedSpell spell;
    if (std::strcmp(mode, kLoadListsArg) == 0 && !spell.InitDict()) return 1;
    printPeak();
    return 0;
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
BENCHMARK(BM_LoadListsBesidePython)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemoryOfListsBesidePython)->UseManualTime()->Iterations(5);
BENCHMARK(BM_WordOKKnown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HunspellKnown)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpellCheckRichText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HunspellText)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], kLoadListsArg) == 0 || std::strcmp(argv[1], kStartOnlyArg) == 0))
        return childRun(argv[1], argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
