// cSharedFileSubs: folder and file listings into a caller's collection, of one folder
// or of a whole tree, as names or as file records, in the order the file system gives.
#include "core/filesubs.h"

#include "core/collections.h"
#include "core/delay.h"
#include "core/text.h"
#include "core/trap.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"
#include "platform/win32/files.h"

#include <QSet>
#include <cerrno>
#include <climits>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace {

const QString kModule = QStringLiteral("cFile");
const QString kAllEntries = QStringLiteral("*.*");
const QString kInFolder = QStringLiteral("FillFilesInFolder");

// The one-folder listings pump after this many entries.
constexpr int kPumpEvery = 20;

// A folder search, closed on every way out.
class FolderSearch {
public:
    // `namesOnly`: the caller reads only names and the folder bit (see FindFirstFileNamesA).
    explicit FolderSearch(const QString& pattern, bool namesOnly = false)
        : handle_(namesOnly ? win32::FindFirstFileNamesA(pattern, &data_) : win32::FindFirstFileA(pattern, &data_)) {}
    ~FolderSearch() {
        if (found()) win32::FindClose(handle_);
    }
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    bool found() const { return handle_ != win32::INVALID_HANDLE_VALUE; }
    bool next() { return win32::FindNextFileA(handle_, &data_) != 0; }
    const win32::WIN32_FIND_DATAA& entry() const { return data_; }

private:
    win32::WIN32_FIND_DATAA data_;
    win32::HANDLE handle_;
};

// The size field is 32 bits wide: a file of 2 GB or more shows the largest size it
// holds instead of ending the listing with an overflow.
int32_t sizeOf(const win32::WIN32_FIND_DATAA& e) {
    const uint64_t size = (uint64_t(e.nFileSizeHigh) << 32) | e.nFileSizeLow;
    constexpr uint64_t largest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(size > largest ? largest : size);
}

// The extension test is a substring test: the extension (the text after the name's
// last dot, possibly empty) must occur somewhere in the list, ignoring case. So ".txt"
// also keeps "tx", "xt", "t", "x" and a name ending in a dot.
class ExtensionFilter {
public:
    explicit ExtensionFilter(const QString& list) : all_(list.isEmpty()), folded_(rt::FoldCase(list)) {}
    bool keeps(const QString& name) const {
        if (all_) return true;
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0) return false;
        const QStringView extension = QStringView(name).mid(dot + 1);
        if (asciiList_) {
            if (const std::optional<bool> found = asciiContains(extension)) return *found;
        }
        // Folding both sides character by character, as toCaseFolded does, without
        // making a folded copy of every name.
        return QStringView(folded_).contains(extension, Qt::CaseInsensitive);
    }

private:
    static char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

    // The same search when list and extension are both plain ASCII (a listing asks it
    // once per name), where folding is lowering A-Z. Not for any other extension: a
    // character such as the Kelvin sign folds to an ASCII letter. Empty then.
    std::optional<bool> asciiContains(QStringView extension) const {
        if (!rt::IsAscii(extension)) return std::nullopt;
        const qsizetype n = extension.size();
        const char16_t* list = reinterpret_cast<const char16_t*>(folded_.constData());
        const qsizetype size = folded_.size();
        for (qsizetype at = 0; at + n <= size; ++at) {
            qsizetype i = 0;
            while (i < n && list[at + i] == lowerAscii(extension[i].unicode())) ++i;
            if (i == n) return true;
        }
        return false;
    }

    bool all_;
    QString folded_;
    bool asciiList_ = rt::IsAscii(folded_);
};

// Both bounds keep a file written in the cutoff's very second.
struct DateFilter {
    bool after = false;
    bool before = false;
    rt::Date cutoff;
    bool keeps(cSharedFileSubs& files, const win32::WIN32_FIND_DATAA& e) const {
        if (!after && !before) return true;
        const double written = files.FileTimeToDate(e.ftLastWriteTime).serial;
        if (after && written < cutoff.serial) return false;
        if (before && written > cutoff.serial) return false;
        return true;
    }
};

// Two names in one listing that differ only in case can exist here, unlike where these
// listings come from: the second is logged and skipped instead of ending the listing
// (and the task scan with it) by error 457. A key that the collection held before the
// call still raises 457. Which keys were there before is worked out only when a key
// clashes, so that a listing without clashes keeps no second table of its keys.
class KeysOfThisCall {
public:
    explicit KeysOfThisCall(const rt::Collection& target) : heldBefore_(target.Count()) {}

    // The path shown in the log is `base + key`, put together only when a key clashes.
    void add(rt::Collection& target, const rt::Variant& item, const QString& key, const QString& base,
             const QString& proc) {
        try {
            target.Add(item, key);
        } catch (const rt::Error& e) {
            if (e.Number != 457 || heldBeforeCall(target, key)) throw;
            LogTrappedAs(rt::Error(457), QStringLiteral(") skipping ") + base + key, proc, kModule);
        }
    }

private:
    bool heldBeforeCall(const rt::Collection& target, const QString& key) {
        if (!before_) {
            before_.emplace();
            for (int i = 1; i <= heldBefore_ && i <= target.Count(); ++i) {
                const QString k = target.KeyOf(i);
                if (!k.isEmpty()) before_->insert(rt::Collection::FoldKey(k));
            }
        }
        return before_->contains(rt::Collection::FoldKey(key));
    }

    int heldBefore_;
    std::optional<QSet<QString>> before_;
};

// An entry's name as cTrim gives it. cTrim changes only a name that holds a NUL or ends
// in a blank, and a listing meets few of those: the others are taken as they are.
QString trimmedName(cSharedText& text, const QString& name) {
    if (!name.isEmpty() && name.back() == u' ') return text.cTrim(name);
    if (QStringView(name).contains(QChar(u'\0'))) return text.cTrim(name);
    return name;
}

// The listings hand every error to their caller as the run time's error, with its
// number and description.
template <class F>
void passOn(F&& body) {
    try {
        std::forward<F>(body)();
    } catch (const rt::Error&) {
        throw;
    } catch (...) {
        throw rt::AsError(std::current_exception());
    }
}

// The folders one tree walk has entered, by what names them on disk rather than by
// path: a folder reached again through a symbolic link (a link back to a parent would
// lead round for ever) is not entered twice. A folder that cannot be looked at is
// entered as before; its listing finds what it finds.
class EnteredFolders {
public:
    // False when the folder was entered before.
    bool enter(const QString& folder) {
        win32::FILE_IDENTITY id;
        if (!win32::GetFileIdentity(folder, &id)) return true;
        return entered_.insert({id.volume, id.index}).second;
    }

private:
    std::set<std::pair<uint64_t, uint64_t>> entered_;
};

}  // namespace

// --- Records -------------------------------------------------------------------------

namespace {

rt::Variant listedRecord(cSharedFileSubs& files, const win32::WIN32_FIND_DATAA& e, const QString& name,
                         const QString& folder, const QString& relative) {
    auto record = std::make_shared<cSHAREDFiletype>();
    record->strFilenameOnly = name;
    record->strPathOnly = folder;
    record->strRelativePath = relative;
    record->lFileSize = sizeOf(e);
    record->dFileModDate = files.FileTimeToDate(e.ftLastWriteTime);
    record->dFileCreateDate = files.FileTimeToDate(e.ftCreationTime);
    return rt::Variant(rt::ObjectRef(std::move(record)));
}

}  // namespace

std::shared_ptr<cSHAREDFiletype> cSharedFileSubs::FileObject(const QString& Filename) {
    auto record = std::make_shared<cSHAREDFiletype>();
    record->strPathOnly = PathOnly(Filename);
    record->strFilenameOnly = FileOnly(Filename);
    if (FileExists(Filename)) {
        record->dFileModDate = FileDate(Filename);
        record->lFileSize = FileSize(Filename);
    }
    return record;
}

// --- One folder ----------------------------------------------------------------------

void cSharedFileSubs::FillFolders(const QString& BasePath, rt::CollectionRef& SubFolders) {
    passOn([&] {
        if (!SubFolders) SubFolders = rt::NewCollection();
        const rt::CollectionRef target = SubFolders;  // a handler run by the pump may drop the caller's
        FolderSearch search(AddSlashIfMissing(BasePath) + kAllEntries);
        int counted = 0;
        for (bool more = search.found(); more; more = search.next()) {
            const win32::WIN32_FIND_DATAA& e = search.entry();
            if (win32::IsFolder(e)) {
                const QString name = trimmedName(text(), e.cFileName);
                if (name != QLatin1String(".") && name != QLatin1String("..")) target->Add(name + u'/');
            }
            if (++counted == kPumpEvery) {
                counted = 0;
                pump().RegularDoEvents();
            }
        }
    });
}

void cSharedFileSubs::FillFilesInFolder(const QString& basePath, const QString& extensionList,
                                        rt::CollectionRef& files, bool afterFlag, bool beforeFlag, rt::Date cutoff,
                                        bool objectFlag) {
    passOn([&] {
        if (!files) files = rt::NewCollection();
        const rt::CollectionRef target = files;
        const QString base = AddSlashIfMissing(basePath);
        const ExtensionFilter extensions(extensionList);
        const DateFilter dates{afterFlag, beforeFlag, cutoff};
        KeysOfThisCall keys(*target);
        // A plain listing of names (the task scan's) looks at no file on its own.
        FolderSearch search(base + kAllEntries, !objectFlag && !afterFlag && !beforeFlag);
        int counted = 0;
        for (bool more = search.found(); more; more = search.next()) {
            const win32::WIN32_FIND_DATAA& e = search.entry();
            if (win32::IsFolder(e)) continue;
            if (++counted == kPumpEvery) {
                counted = 0;
                pump().RegularDoEvents();
            }
            const QString name = trimmedName(text(), e.cFileName);
            if (!extensions.keeps(name) || !dates.keeps(*this, e)) continue;
            const rt::Variant item = objectFlag ? listedRecord(*this, e, name, base, QString()) : rt::Variant(name);
            keys.add(*target, item, name, base, kInFolder);
        }
    });
}

void cSharedFileSubs::FillFiles(const QString& BasePath, const QString& ValidExtensionList,
                                rt::CollectionRef& AllFiles) {
    FillFilesInFolder(BasePath, ValidExtensionList, AllFiles, false, false, rt::Date{0.0}, false);
}

void cSharedFileSubs::FillFilesAfterDate(const QString& BasePath, const QString& ValidExtensionList,
                                         rt::CollectionRef& AllFiles, rt::Date CutoffDate) {
    FillFilesInFolder(BasePath, ValidExtensionList, AllFiles, true, false, CutoffDate, false);
}

void cSharedFileSubs::FillFilesBeforeDate(const QString& BasePath, const QString& ValidExtensionList,
                                          rt::CollectionRef& AllFiles, rt::Date CutoffDate) {
    FillFilesInFolder(BasePath, ValidExtensionList, AllFiles, false, true, CutoffDate, false);
}

void cSharedFileSubs::FillFileObjects(const QString& BasePath, const QString& ValidExtensionList,
                                      rt::CollectionRef& AllFiles) {
    FillFilesInFolder(BasePath, ValidExtensionList, AllFiles, false, false, rt::Date{0.0}, true);
}

// --- Trees ---------------------------------------------------------------------------

namespace {

// One tree file listing: depth first, and in every folder the files of all its
// sub-folders before its own, so the base folder's own files come last.
struct TreeWalk {
    cSharedFileSubs& files;
    cSHAREDDelay& pump;
    cSharedCol& cols;
    cSharedText& text;
    ExtensionFilter extensions;
    DateFilter dates;
    bool objects;
    rt::CollectionRef target;
    KeysOfThisCall keys;
    EnteredFolders entered;

    // `listed`: the folder was found in its parent's listing, so it is there.
    void folder(const QString& basePath, const QString& relativeFolder, bool listed = false) {
        if (files.StopFillFiles) return;  // read only here: the folder being listed is finished
        const QString base = files.AddSlashIfMissing(basePath);
        const QString relative = files.AddSlashIfMissing(relativeFolder);
        if (!entered.enter(base + relative)) return;
        if (files.Count) files.Count(target->Count());
        rt::CollectionRef subFolders;
        files.FillFolders(base + relative, subFolders);
        for (int i = 1; i <= subFolders->Count(); ++i) folder(base, relative + subFolders->Item(i).CStr(), true);
        cols.EraseCollection(subFolders);
        listFiles(base, relative, listed);
        pump.RegularDoEvents();
    }

    void listFiles(const QString& base, const QString& relative, bool listed) {
        FolderSearch search(base + relative + kAllEntries);
        // A folder of the tree that cannot be searched (a path longer than the system
        // takes, one that is not the user's to read) is said, with all it holds; every
        // folder but the root holds "." at least.
        if (!search.found() && listed) unreadable(base + relative, win32::GetLastError());
        for (bool more = search.found(); more; more = search.next()) {
            const win32::WIN32_FIND_DATAA& e = search.entry();
            if (win32::IsFolder(e)) continue;
            pump.RegularDoEvents();
            const QString name = trimmedName(text, e.cFileName);
            if (!extensions.keeps(name) || !dates.keeps(files, e)) continue;
            const QString key = relative + name;
            const rt::Variant item = objects ? listedRecord(files, e, name, base + relative, relative) : rt::Variant(key);
            keys.add(*target, item, key, base, QStringLiteral("FillFilesInTree"));
        }
    }

    static void unreadable(const QString& folder, win32::DWORD why) {
        int err = ENOENT;
        if (why == win32::ERROR_ACCESS_DENIED) err = EACCES;
        else if (rt::NativePath(folder).size() >= PATH_MAX) err = ENAMETOOLONG;
        LogTrappedAs(rt::Error(rt::ErrorFromErrno(err, rt::ErrnoContext::OpenExisting)),
                     QStringLiteral(") skipping ") + folder + QStringLiteral(" and all it holds"),
                     QStringLiteral("FillFilesInTree"), kModule);
    }
};

}  // namespace

void cSharedFileSubs::FillFilesInTree(const QString& basePath, const QString& relativeFolder,
                                      const QString& extensionList, rt::CollectionRef& files, bool objectFlag,
                                      bool afterFlag, bool beforeFlag, rt::Date cutoff) {
    passOn([&] {
        if (StopFillFiles) return;
        if (!files) files = rt::NewCollection();
        TreeWalk walk{*this, pump(), col(), text(), ExtensionFilter(extensionList),
                      DateFilter{afterFlag, beforeFlag, cutoff}, objectFlag, files, KeysOfThisCall(*files), {}};
        walk.folder(basePath, relativeFolder);
    });
}

void cSharedFileSubs::FillFilesRecursed(const QString& BasePath, const QString& BaseFolder,
                                        const QString& ValidExtensionList, rt::CollectionRef& AllFiles) {
    StopFillFiles = false;
    FillFilesInTree(BasePath, BaseFolder, ValidExtensionList, AllFiles, false, false, false, rt::Date{0.0});
}

void cSharedFileSubs::FillFileObjectsRecursed(const QString& BasePath, const QString& BaseFolder,
                                              const QString& ValidExtensionList, rt::CollectionRef& AllFiles) {
    StopFillFiles = false;
    FillFilesInTree(BasePath, BaseFolder, ValidExtensionList, AllFiles, true, false, false, rt::Date{0.0});
}

void cSharedFileSubs::FillFilesAfterDateRecursed(const QString& BasePath, const QString& BaseFolder,
                                                 const QString& ValidExtensionList, rt::CollectionRef& AllFiles,
                                                 rt::Date CutoffDate) {
    StopFillFiles = false;
    FillFilesInTree(BasePath, BaseFolder, ValidExtensionList, AllFiles, false, true, false, CutoffDate);
}

void cSharedFileSubs::FillFilesBeforeDateRecursed(const QString& BasePath, const QString& BaseFolder,
                                                  const QString& ValidExtensionList, rt::CollectionRef& AllFiles,
                                                  rt::Date CutoffDate) {
    StopFillFiles = false;
    FillFilesInTree(BasePath, BaseFolder, ValidExtensionList, AllFiles, false, false, true, CutoffDate);
}

// A folder comes before its own sub-folders. Errors are logged and the next step runs;
// this member never clears StopFillFiles and never creates AllFolders. A folder reached
// again through a link is neither listed nor entered a second time.
void cSharedFileSubs::FillFoldersRecursed(const QString& BasePath, const QString& BaseFolder,
                                          rt::CollectionRef& AllFolders) {
    struct Walk {
        cSharedFileSubs& files;
        QString base;
        rt::CollectionRef& allFolders;
        EnteredFolders entered;

        bool fresh(const QString& relativeFolder) {
            bool isNew = true;
            TrapStep("FillFoldersRecursed", kModule, [&] { isNew = entered.enter(base + relativeFolder); });
            return isNew;
        }

        void folder(const QString& relativeFolder) {
            if (files.StopFillFiles) return;
            rt::CollectionRef subFolders;
            TrapStep("FillFoldersRecursed", kModule, [&] { files.FillFolders(base + relativeFolder, subFolders); });
            TrapStep("FillFoldersRecursed", kModule, [&] { files.pump().RegularDoEvents(); });
            const int count = subFolders ? subFolders->Count() : 0;
            for (int i = 1; i <= count; ++i) {
                QString relative;
                TrapStep("FillFoldersRecursed", kModule,
                         [&] { relative = relativeFolder + subFolders->Item(i).CStr(); });
                if (!fresh(relative)) continue;
                TrapStep("FillFoldersRecursed", kModule, [&] {
                    if (!allFolders) rt::Raise(91);
                    allFolders->Add(relative);
                });
                TrapStep("FillFoldersRecursed", kModule, [&] { folder(relative); });
            }
        }
    };
    if (StopFillFiles) return;
    Walk walk{*this, AddSlashIfMissing(BasePath), AllFolders, {}};
    if (walk.fresh(BaseFolder)) walk.folder(BaseFolder);
}
