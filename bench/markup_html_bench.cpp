// Entity decoding (HtmlToChar) and encoding (CharToHtml) of a 10 MB text beside
// Python's html.unescape and html.escape of the same text in the same run. Python times
// its own call (no start-up, no file reading), and that time is what its row shows.
#include "bench/benchsupport.h"
#include "markup/html.h"
#include "markup/htmlfw.h"
#include "platform/runtime/app.h"

#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using bench_support::WorkFolder;

constexpr int kMegabytes = 10;

// Page-like text: words, markup characters, Latin-1 letters and dashes, and (for the
// decoder) a reference every few words.
QString TextOf(bool withReferences) {
    const QString plain = QStringLiteral("Der B\u00e4r sagt \"<hallo>\" \u2013 caf\u00e9 \u00a9 2024, na\u00efve & more text here. ");
    const QString coded = QStringLiteral(
        "Der B&auml;r sagt &quot;&lt;hallo&gt;&quot; &ndash; caf&eacute; &copy; 2024, na&#239;ve &amp; more&#x20;text here. ");
    const QString& unit = withReferences ? coded : plain;
    QString text;
    const qsizetype target = qsizetype(kMegabytes) * 1024 * 1024;
    text.reserve(target + unit.size());
    qsizetype bytes = 0;
    const qsizetype unitBytes = unit.toUtf8().size();
    while (bytes < target) {
        text += unit;
        bytes += unitBytes;
    }
    return text;
}

const QString& Coded() {
    static const QString t = TextOf(true);
    return t;
}
const QString& Plain() {
    static const QString t = TextOf(false);
    return t;
}

QString FileOf(const QString& name, const QString& text) {
    const QString path = WorkFolder().path() + QLatin1Char('/') + name;
    QFile f(path);
    if (!QFile::exists(path) && f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    return path;
}

// The program folder with the helper library, as the program has it.
void UseProgramFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    rt::App().Path = WorkFolder().path();
    QFile::copy(QStringLiteral(MOSSMARK_LIBRARY), WorkFolder().path() + QStringLiteral("/libmossmark.so"));
}

// Python's own time for one call of `call` on the file's text, in seconds.
double PythonSeconds(const QString& file, const char* call) {
    const std::string script = std::string("import html,sys,time\n"
                                           "s=open(sys.argv[1],encoding='utf-8').read()\n"
                                           "t=time.perf_counter()\n"
                                           "r=") + call + "(s)\n"
                               "print(time.perf_counter()-t)\n";
    const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" '" + QFile::encodeName(file).toStdString() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return read ? std::atof(line) : -1;
}

void BM_HtmlToChar(benchmark::State& state) {
    UseProgramFolder();
    const QString& input = Coded();
    for (auto _ : state) {
        QString s = input;
        modFW::HTML().HtmlToChar(s);
        benchmark::DoNotOptimize(s);
        if (s.size() >= input.size()) state.SkipWithError("not decoded");
    }
    state.SetBytesProcessed(state.iterations() * input.toUtf8().size());
}

void BM_PythonUnescape(benchmark::State& state) {
    const QString file = FileOf(QStringLiteral("coded.txt"), Coded());
    for (auto _ : state) {
        const double s = PythonSeconds(file, "html.unescape");
        if (s < 0) state.SkipWithError("python3 did not run");
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(state.iterations() * Coded().toUtf8().size());
}

void BM_CharToHtml(benchmark::State& state) {
    const QString& input = Plain();
    for (auto _ : state) {
        QString s = input;
        modFW::HTML().CharToHtml(s);
        benchmark::DoNotOptimize(s);
        if (s.size() <= input.size()) state.SkipWithError("not encoded");
    }
    state.SetBytesProcessed(state.iterations() * input.toUtf8().size());
}

void BM_PythonEscape(benchmark::State& state) {
    const QString file = FileOf(QStringLiteral("plain.txt"), Plain());
    for (auto _ : state) {
        const double s = PythonSeconds(file, "html.escape");
        if (s < 0) state.SkipWithError("python3 did not run");
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(state.iterations() * Plain().toUtf8().size());
}

}  // namespace

BENCHMARK(BM_HtmlToChar)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PythonUnescape)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_CharToHtml)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PythonEscape)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

BENCHMARK_MAIN();
