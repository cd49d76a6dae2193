// A language table of growing size: loading it (read, split, sort) and 100,000 lookups
// in it, beside Python reading and splitting the same file into a dict in the same run.
// The load must grow linearly (n log n at most, for the sort) and a lookup stay cheap
// (a binary search: log n). And the update of a language from a template of n keys it
// lacks, beside Python doing the same update: linear, with one write per language.
#include "bench/benchsupport.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "markup/lang.h"
#include "platform/runtime/app.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

using bench_support::RunQuietly;
using bench_support::WorkFolder;

constexpr int kLookups = 100000;

QString KeyOf(int i) { return QStringLiteral("Text number %1 of the window").arg(i); }

// A program folder per size with one language of n entries in shuffled order, so that
// the sort has work to do.
QString programFolderOf(int n) {
    static std::map<int, QString> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const QString folder = WorkFolder().path() + QStringLiteral("/lang%1").arg(n);
    QDir().mkpath(folder + QStringLiteral("/Languages"));
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(2376));
    QByteArray bytes = "Deutsch\r\n";
    for (int i : order) bytes += (KeyOf(i) + QStringLiteral("  ||  Text Nummer %1 des Fensters\r\n").arg(i)).toUtf8();
    QFile file(folder + QStringLiteral("/Languages/de.txt"));
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return made[n] = folder;
}

// The words looked up: three of four are keys spread over the table, the rest missing.
QStringList wordsFor(int n) {
    QStringList words;
    words.reserve(kLookups);
    std::mt19937 random(1440);
    for (int i = 0; i < kLookups; ++i) {
        const int k = static_cast<int>(random() % static_cast<unsigned>(n));
        words << (i % 4 == 3 ? KeyOf(k) + QStringLiteral(" (missing)") : KeyOf(k));
    }
    return words;
}

void BM_LoadLanguage(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    rt::App().Path = programFolderOf(n);
    modFW::Logging().NOLOGGING(true);
    for (auto _ : state) {
        cSharedLang lang;
        lang.LoadAllLanguages();
        lang.LoadLanguage(1);
        if (lang.TranslationTable()->Count() != n) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(lang.TranslationTable());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

void BM_Lookups(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    rt::App().Path = programFolderOf(n);
    modFW::Logging().NOLOGGING(true);
    cSharedLang lang;
    lang.LoadAllLanguages();
    lang.LoadLanguage(1);
    const QStringList words = wordsFor(n);
    for (auto _ : state)
        for (const QString& word : words) benchmark::DoNotOptimize(lang.GetTranslation(word));
    state.SetItemsProcessed(state.iterations() * kLookups);
    state.SetComplexityN(n);
}

// The peer: the system interpreter (not a shim on PATH) reads the same file and splits it into a dict (the same
// line rules, without the sort a binary search needs), and its start-up alone.
const char* kPythonLoad =
    "import sys\n"
    "d = {}\n"
    "lines = open(sys.argv[1], encoding='utf-8', newline='').read().splitlines()\n"
    "title = None\n"
    "for line in lines:\n"
    "    t = line.strip(' ').replace('\\t', '')\n"
    "    if not t or t[0] == '#': continue\n"
    "    if title is None: title = t; continue\n"
    "    k, s, v = t.partition('||')\n"
    "    d[k.strip(' ') if s else ''] = v.strip(' ') if s else ''\n"
    "assert len(d) == int(sys.argv[2])\n";

void BM_PythonLoadDict(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string file = QFile::encodeName(programFolderOf(n) + QStringLiteral("/Languages/de.txt")).toStdString();
    for (auto _ : state) RunQuietly({"/usr/bin/python3", "-c", kPythonLoad, file, std::to_string(n)});
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

void BM_PythonStartup(benchmark::State& state) {
    for (auto _ : state) RunQuietly({"/usr/bin/python3", "-c", "import sys"});
}

// A program folder per size whose template holds n keys that its one language lacks
// (about 60 bytes a line: 170,000 keys make a template of 10 MB).
constexpr char kLanguageBefore[] = "Deutsch\r\nCancel||Abbrechen\r\n";

QString updateFolderOf(int n) {
    static std::map<int, QString> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const QString folder = WorkFolder().path() + QStringLiteral("/update%1").arg(n);
    QDir().mkpath(folder + QStringLiteral("/Languages"));
    QByteArray bytes = "Deutsch\r\nCancel||Cancel\r\n";
    for (int i = 0; i < n; ++i) bytes += (KeyOf(i) + QStringLiteral("||") + KeyOf(i) + QStringLiteral("\r\n")).toUtf8();
    bench_support::Write(folder + QStringLiteral("/Languages/Template.txt"), bytes);
    return made[n] = folder;
}

// The language as it was before each update, and a check afterwards that all n keys came.
void resetLanguage(const QString& folder) {
    bench_support::Write(folder + QStringLiteral("/Languages/de.txt"), kLanguageBefore);
}
bool allAppended(const QString& folder, int n) {
    return bench_support::LinesIn(folder + QStringLiteral("/Languages/de.txt")) == 2 + 2 * n;
}

void BM_UpdateTemplates(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QString folder = updateFolderOf(n);
    rt::App().Path = folder;
    modFW::Logging().NOLOGGING(true);
    for (auto _ : state) {
        state.PauseTiming();
        resetLanguage(folder);
        state.ResumeTiming();
        cSharedLang lang;
        lang.UpdateTemplates(folder);
    }
    if (!allAppended(folder, n)) state.SkipWithError("not every key appended");
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// The peer: the same update in Python (the same line rules and keys, a set of the
// language's keys in place of the sorted table, one append), its start-up included.
const char* kPythonUpdate =
    "import re, sys\n"
    "folder = sys.argv[1] + '/Languages/'\n"
    "def kept(raw):\n"
    "    t = raw.strip(' ').replace('\\t', '')\n"
    "    return t if t and t[0] != '#' else None\n"
    "def lines(name):\n"
    "    return re.split('\\r\\n|\\r|\\n', open(folder + name, encoding='utf-8', newline='').read())\n"
    "keys, title = set(), None\n"
    "for raw in lines('de.txt'):\n"
    "    t = kept(raw)\n"
    "    if t is None: continue\n"
    "    if title is None: title = t; continue\n"
    "    keys.add(t.partition('||')[0].strip(' '))\n"
    "out = []\n"
    "for raw in lines('Template.txt'):\n"
    "    t = kept(raw)\n"
    "    if t is None or '||' not in t: continue\n"
    "    key = t.partition('||')[0].strip(' ')\n"
    "    if key not in keys and not key.endswith('|'): out.append('\\r\\n' + key + '||' + key + '\\r\\n')\n"
    "open(folder + 'de.txt', 'a', encoding='utf-8', newline='').write(''.join(out))\n";

void BM_PythonUpdateTemplates(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QString folder = updateFolderOf(n);
    const std::string argument = QFile::encodeName(folder).toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        resetLanguage(folder);
        state.ResumeTiming();
        RunQuietly({"/usr/bin/python3", "-c", kPythonUpdate, argument});
    }
    if (!allAppended(folder, n)) state.SkipWithError("not every key appended");
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

}  // namespace

BENCHMARK(BM_UpdateTemplates)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(170000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PythonUpdateTemplates)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(170000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadLanguage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PythonLoadDict)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PythonStartup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookups)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oLogN);

BENCHMARK_MAIN();
