#include "dialogs/dict.h"

#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/strings.h"
#include "platform/win32/drives.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kModule = QStringLiteral("cSharedDict");

// A list is read a piece at a time: the largest lists are a megabyte or so, one piece.
constexpr int64_t kPiece = int64_t{1} << 20;

// Runs one step of the loader; a failure is logged in the loader's own form (the
// description directly followed by "(number)") and the load goes on.
template <class F>
void step(F&& f) {
    TrapStep("LoadDict", kModule, std::forward<F>(f), LogTrappedUnspaced);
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

char lowerAscii(unsigned char c) { return static_cast<char>(unsigned{c} - 'A' < 26u ? c + 32 : c); }

// The key of a word, as a collection's keys compare: the word with the typographic
// apostrophe as "'", case-folded one code unit for one, so that a kept byte of text that
// did not decode (U+DC80 to U+DCFF) stays itself. Each code unit is then written as one
// byte below 0x80, two below 0x800 and three above, which keeps different texts
// different; ASCII words, nearly all of them, are their own lower-case bytes.
void keyOf(const QString& word, std::string& out) {
    out.clear();
    const char16_t* u = reinterpret_cast<const char16_t*>(word.constData());
    const qsizetype n = word.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (u[i] >= 0x80) {
            out.clear();
            const QString folded = rt::FoldCase(WordKey(word));
            for (const QChar c : folded) {
                const char16_t v = c.unicode();
                if (v < 0x80) {
                    out.push_back(static_cast<char>(v));
                } else if (v < 0x800) {
                    out.push_back(static_cast<char>(0xC0 | (v >> 6)));
                    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
                } else {
                    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
                }
            }
            return;
        }
        out.push_back(lowerAscii(static_cast<unsigned char>(u[i])));
    }
}

}  // namespace

QString WordKey(const QString& word) {
    QString key = word;
    key.replace(QChar(0x2019), QLatin1Char('\''));
    return key;
}

// --- The folded words ------------------------------------------------------------------

uint32_t cDict::FoldedWords::hashOf(std::string_view key) {
    const size_t h = std::hash<std::string_view>{}(key);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

std::string_view cDict::FoldedWords::keyAt(uint32_t at) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text_.data()) + at;
    size_t length = 0;
    int shift = 0;
    while (*p & 0x80) {
        length |= static_cast<size_t>(*p++ & 0x7F) << shift;
        shift += 7;
    }
    length |= static_cast<size_t>(*p++) << shift;
    return {reinterpret_cast<const char*>(p), length};
}

// The slot that holds the key, else the free slot where it would go. The index is never
// full, so the probe ends.
size_t cDict::FoldedWords::findSlot(std::string_view key, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.at == 0 || (s.hash == hash && keyAt(s.at) == key)) return i;
    }
}

void cDict::FoldedWords::rehash(size_t capacity) {
    std::vector<Slot> grown(capacity);
    const size_t mask = capacity - 1;
    for (const Slot& s : slots_) {
        if (s.at == 0) continue;
        size_t i = s.hash & mask;
        while (grown[i].at != 0) i = (i + 1) & mask;
        grown[i] = s;
    }
    slots_.swap(grown);
}

void cDict::FoldedWords::Reserve(size_t keys, size_t bytes) {
    // At most seven keys in ten slots keeps the probes short.
    const size_t wanted = (count_ + keys) * 10 / 7 + 1;
    if (wanted > slots_.size()) {
        size_t capacity = std::max<size_t>(slots_.size(), 16);
        while (capacity < wanted) capacity *= 2;
        rehash(capacity);
    }
    if (text_.empty()) text_.push_back(0);
    const size_t room = text_.size() + bytes;
    if (room > text_.capacity()) text_.reserve(std::max(room, text_.capacity() + text_.capacity() / 2));
}

bool cDict::FoldedWords::Contains(std::string_view key) const {
    if (slots_.empty()) return false;
    return slots_[findSlot(key, hashOf(key))].at != 0;
}

bool cDict::FoldedWords::Insert(std::string_view key) {
    if ((count_ + 1) * 10 > slots_.size() * 7) Reserve(1, 0);
    const uint32_t hash = hashOf(key);
    const size_t i = findSlot(key, hash);
    if (slots_[i].at != 0) return false;
    const size_t at = text_.size();
    // Places are 32-bit: a list of more than 4 GB of words does not fit.
    if (at + key.size() + 10 > std::numeric_limits<uint32_t>::max()) rt::Raise(7);
    // The length first, seven bits a byte, the low ones first; the last byte has no top bit.
    size_t rest = key.size();
    for (; rest >= 0x80; rest >>= 7) text_.push_back(static_cast<char>(0x80 | (rest & 0x7F)));
    text_.push_back(static_cast<char>(rest));
    text_.insert(text_.end(), key.begin(), key.end());
    slots_[i] = Slot{static_cast<uint32_t>(at), hash};
    ++count_;
    return true;
}

void cDict::FoldedWords::Clear() {
    std::vector<Slot>().swap(slots_);
    std::vector<char>().swap(text_);
    count_ = 0;
}

// --- The list ---------------------------------------------------------------------------

QString cDict::Filename() const { return DictFile; }

// One line of the file, without its line end, its ASCII capitals lowered already (they
// are never part of a longer UTF-8 sequence, and the key lowers them anyway). An empty
// line holds no word (it could never be looked up: the empty word is no word); a line
// held already, in any case, is passed over.
void cDict::addLine(const char* bytes, size_t size, bool ascii) {
    if (size == 0) return;
    if (ascii) {
        Words.Insert(std::string_view(bytes, size));
    } else {
        keyOf(rt::FromAnsi(bytes, static_cast<qsizetype>(size)), scratch_);
        Words.Insert(scratch_);
    }
}

bool cDict::LoadDict(const QString& Filename, bool ClearFirst) {
    DictFile = Filename;
    if (ClearFirst) Words.Clear();

    bool exists = false;
    step([&] { exists = modFW::FileSubs().FileExists(Filename); });
    if (!exists) {
        modFW::Logging().AddAction(QStringLiteral("Could not find ") + Filename);
        if (Words.Count() == 0) Available = false;
        return false;
    }
    int64_t length = -1;
    step([&] { length = rt::FileLen(win32::MapDrivePath(Filename)); });
    if (length == 0) {
        modFW::Logging().AddAction(Filename + QStringLiteral(" is empty"));
        if (Words.Count() == 0) Available = false;
        return false;
    }

    int fileNumber = -1;
    step([&] { fileNumber = modFW::FileSubs().OpenFile(Filename); });
    if (fileNumber > 0) {
        // A read that fails would fail again: the rest of the file is given up.
        step([&] {
            // Lines end at CR LF, a lone LF or a lone CR, as Line Input ends them. The end
            // of the file is where its length, read once, says.
            const int64_t size = rt::Lof(fileNumber);
            std::string open;     // a line begun in one piece and ended in a later one
            bool openAscii = true;
            bool afterCR = false; // the last piece ended with a CR: an LF next is its CR LF
            for (int64_t done = 0; done < size;) {
                QByteArray piece = rt::GetBytes(fileNumber, std::min(kPiece, size - done));
                if (piece.isEmpty()) break;  // the file shrank meanwhile
                char* p = piece.data();
                char* const end = p + piece.size();
                // Some editors write a byte-order mark first; it is no part of the first line.
                if (done == 0 && piece.startsWith("\xEF\xBB\xBF")) p += 3;
                done += piece.size();
                if (afterCR && p != end && *p == '\n') ++p;
                afterCR = false;
                const auto lineEnds = std::max(std::count(p, end, '\n'), std::count(p, end, '\r'));
                Words.Reserve(static_cast<size_t>(lineEnds) + 1, static_cast<size_t>(end - p) + 1);
                while (p != end) {
                    // One pass to the line's end lowers its ASCII capitals on the way.
                    char* stop = p;
                    unsigned char high = 0;
                    for (; stop != end; ++stop) {
                        const auto c = static_cast<unsigned char>(*stop);
                        if (c == '\r' || c == '\n') break;
                        high |= c;
                        *stop = lowerAscii(c);
                    }
                    if (stop == end) {
                        open.append(p, static_cast<size_t>(end - p));
                        openAscii = openAscii && !(high & 0x80);
                        break;
                    }
                    if (open.empty()) {
                        addLine(p, static_cast<size_t>(stop - p), !(high & 0x80));
                    } else {
                        open.append(p, static_cast<size_t>(stop - p));
                        addLine(open.data(), open.size(), openAscii && !(high & 0x80));
                        open.clear();
                        openAscii = true;
                    }
                    p = stop + 1;
                    if (*stop == '\r') {
                        if (p == end) afterCR = true;
                        else if (*p == '\n') ++p;
                    }
                }
            }
            addLine(open.data(), open.size(), openAscii);
        });
        step([&] { rt::Close(fileNumber); });
    }

    WordCount = static_cast<int32_t>(Words.Count());
    if (WordCount >= 1) {
        modFW::Logging().AddAction(QStringLiteral("Loaded dictionary '") + Filename +
                                   QStringLiteral("' and total words now equal ") + QString::number(WordCount) +
                                   QStringLiteral("."));
        Available = true;
    }
    return false;
}

bool cDict::WordExists(const QString& Word) {
    if (Word.isEmpty()) return false;
    keyOf(Word, scratch_);
    return Words.Contains(scratch_);
}

void cDict::AddNewWord(const QString& Word) {
    if (DictFile.isEmpty()) return;
    if (Word.isEmpty()) return;  // as at loading: an empty line is no word
    keyOf(Word, scratch_);
    if (!Words.Insert(scratch_)) return;  // held already, in any case
    // The word goes on a line of its own, also after a last line left open.
    const QString lineEnd = endsInsideALine(DictFile) ? QStringLiteral("\r\n") : QString();
    modFW::FileSubs().AppendToTextFile(DictFile, lineEnd + Word);
}
