#include "dialogs/dict.h"

#include "core/collections.h"
#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/paths.h"
#include "platform/win32/drives.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kModule = QStringLiteral("cSharedDict");

// The loader's own log form: the description directly followed by "(number)".
void logLoadError(std::exception_ptr e) {
    const rt::Error err = rt::AsError(e);
    modFW::Logging().AddAction(err.Description + QStringLiteral("(") + QString::number(err.Number) +
                                   QStringLiteral(")"),
                               QStringLiteral("LoadDict"), kModule);
}

// Runs one step of the loader; a failure is logged and the load goes on.
template <class F>
void step(F&& f) {
    try {
        f();
    } catch (...) {
        logLoadError(std::current_exception());
    }
}

// Whether the file holds bytes after its last line end (an editor that ends the last
// line without one): a word appended straight after them would join the last word.
bool endsInsideALine(const QString& file) {
    const QString existing = rt::ResolveExistingPath(win32::MapDrivePath(file));
    if (existing.isEmpty()) return false;
    const int fd = ::open(rt::NativePath(existing).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    char last = '\n';
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    ::close(fd);
    return last != '\n' && last != '\r';
}

}  // namespace

QString WordKey(const QString& word) {
    QString key = word;
    key.replace(QChar(0x2019), QLatin1Char('\''));
    return key;
}

rt::CollectionRef& cDict::words() {
    if (!Words) Words = rt::NewCollection();
    return Words;
}

QString cDict::Filename() const { return DictFile; }

bool cDict::LoadDict(const QString& Filename, bool ClearFirst) {
    DictFile = Filename;
    if (ClearFirst) step([&] { modFW::Col().EmptyCollection(words()); });

    bool exists = false;
    step([&] { exists = modFW::FileSubs().FileExists(Filename); });
    if (!exists) {
        modFW::Logging().AddAction(QStringLiteral("Could not find ") + Filename);
        if (words()->Count() == 0) Available = false;
        return false;
    }
    int64_t length = -1;
    step([&] { length = rt::FileLen(win32::MapDrivePath(Filename)); });
    if (length == 0) {
        modFW::Logging().AddAction(Filename + QStringLiteral(" is empty"));
        if (words()->Count() == 0) Available = false;
        return false;
    }

    int fileNumber = -1;
    step([&] { fileNumber = modFW::FileSubs().OpenFile(Filename); });
    if (fileNumber > 0) {
        rt::Collection& list = *words();
        // Word lists run to tens of thousands of lines of a few letters each: room for
        // them all at once, not by growing the key index again and again.
        list.Reserve(static_cast<int>(std::min<int64_t>(length / 8, 1 << 22)));
        try {
            // The end of the file is where its length, read once, says: asking the system
            // for the length at every line would cost a call per word.
            const int64_t size = rt::Lof(fileNumber);
            while (rt::Seek(fileNumber) <= size) {
                const QString line = rt::LineInput(fileNumber);
                // An empty line holds no word: it could never be looked up (the empty
                // key is no key).
                if (line.isEmpty()) continue;
                try {
                    list.Add(line, WordKey(line));
                } catch (const rt::Error& err) {
                    if (err.Number != 457) throw;
                }
            }
        } catch (...) {
            // A read that fails would fail again: the rest of the file is given up.
            logLoadError(std::current_exception());
        }
        step([&] { rt::Close(fileNumber); });
    }

    WordCount = words()->Count();
    if (WordCount >= 1) {
        modFW::Logging().AddAction(QStringLiteral("Loaded dictionary '") + Filename +
                                   QStringLiteral("' and total words now equal ") + QString::number(WordCount) +
                                   QStringLiteral("."));
        Available = true;
    }
    return false;
}

bool cDict::WordExists(const QString& Word) {
    // The key test of the collection helpers, answered by the key index alone: every
    // item of the list is a text, so a key that is there is a word that is there, and a
    // miss costs no error thrown and caught.
    return Words && Words->Contains(WordKey(Word));
}

void cDict::AddNewWord(const QString& Word) {
    if (DictFile.isEmpty()) return;
    if (Word.isEmpty()) return;  // as at loading: an empty line is no word
    if (WordExists(Word)) return;
    words()->Add(Word, WordKey(Word));
    // The word goes on a line of its own, also after a last line left open.
    const QString lineEnd = endsInsideALine(DictFile) ? QStringLiteral("\r\n") : QString();
    modFW::FileSubs().AppendToTextFile(DictFile, lineEnd + Word);
}
