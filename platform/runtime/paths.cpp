#include "platform/runtime/paths.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/strings.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <dirent.h>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace rt {

namespace {

bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(NativePath(path).c_str(), &st) == 0;
}

QString Join(const QString& base, const QString& name) {
    if (base.isEmpty()) return name;
    return base.endsWith(QLatin1Char('/')) ? base + name : base + QLatin1Char('/') + name;
}

// The names of folders looked at without regard to case, kept between calls: a copy
// onto a new name looks for another case of it, and reading the whole folder for each
// of many copies into one folder would cost the square of their number. An index holds
// while the folder is the same (device and inode) and its names are unchanged: inotify
// tells of every change made through this machine, and the folder's modification time
// of any other (a share's other users), which then has the folder read again.
class FolderIndexes {
public:
    // The one entry of `folder` whose name equals `name` without regard to case; ""
    // when there is none or more than one.
    QString UniqueMatch(const QString& folder, const QString& name) {
        const std::string path = NativePath(folder.isEmpty() ? QStringLiteral(".") : folder);
        std::lock_guard<std::mutex> lock(mutex_);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        // The time is taken before the events are read: a change after it moves the
        // time on again, and so is never taken for one that the events have told.
        Drain();
        Index* index = Find(st);
        if (!index || !Current(*index, st)) index = Rebuild(path, st);
        if (!index) return {};
        index->evented = false;
        index->used = ++clock_;
        const auto it = index->names.constFind(FoldCase(name));
        return it != index->names.cend() && it->size() == 1 ? it->front() : QString();
    }

private:
    struct Index {
        dev_t dev = 0;
        ino_t ino = 0;
        struct timespec mtime {};
        struct timespec readAt {};
        int watch = -1;
        bool trustEvents = false;  // they tell of every change (no share's other users)
        bool evented = false;      // a change was told since the last look
        bool lost = false;         // changes went untold (the event queue overflowed)
        uint64_t used = 0;
        QHash<QString, QStringList> names;  // folded name -> the names as they are

        void add(const QString& entry) {
            QStringList& same = names[FoldCase(entry)];
            if (!same.contains(entry)) same.append(entry);
        }
        void remove(const QString& entry) {
            const auto it = names.find(FoldCase(entry));
            if (it == names.end()) return;
            it->removeAll(entry);
            if (it->isEmpty()) names.erase(it);
        }
    };

    // Folders kept at most; the least used goes first.
    static constexpr size_t kMostFolders = 8;
    // Modification times may be this coarse (FAT keeps two seconds, FUSE may show a
    // second-old time): without events, an index is trusted only when the folder
    // changed this long before it was read.
    static constexpr time_t kCoarseSeconds = 2;

    static bool SameTime(const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }

    Index* Find(const struct stat& st) {
        for (Index& index : indexes_)
            if (index.dev == st.st_dev && index.ino == st.st_ino) return &index;
        return nullptr;
    }

    bool Current(Index& index, const struct stat& st) {
        if (index.lost) return false;
        if (SameTime(index.mtime, st.st_mtim))
            return (index.watch >= 0 && index.trustEvents) || index.mtime.tv_sec + kCoarseSeconds < index.readAt.tv_sec;
        if (index.watch >= 0 && index.trustEvents && index.evented) {
            index.mtime = st.st_mtim;
            return true;
        }
        return false;
    }

    // The type /proc/self/mountinfo gives the file system of device `dev`; "" when
    // it is not there.
    static std::string MountType(dev_t dev) {
        FILE* info = std::fopen("/proc/self/mountinfo", "re");
        if (!info) return {};
        const std::string wanted = std::to_string(major(dev)) + ':' + std::to_string(minor(dev));
        std::string type;
        char* line = nullptr;
        size_t size = 0;
        while (type.empty() && ::getline(&line, &size, info) > 0) {
            // "id parent major:minor root point options [optional...] - type source ..."
            std::string text(line);
            size_t at = text.find(' ');
            at = at == std::string::npos ? at : text.find(' ', at + 1);
            if (at == std::string::npos || text.compare(at + 1, wanted.size() + 1, wanted + ' ') != 0) continue;
            const size_t dash = text.find(" - ");
            if (dash == std::string::npos) continue;
            const size_t end = text.find(' ', dash + 3);
            type = text.substr(dash + 3, end == std::string::npos ? std::string::npos : end - dash - 3);
        }
        std::free(line);
        std::fclose(info);
        return type;
    }

    // Where the folder's changes may come from other machines (a share, a FUSE file
    // system but one on a local device), events tell only of this one's.
    static bool SharedFileSystem(const std::string& path, dev_t dev) {
        struct statfs fs {};
        if (::statfs(path.c_str(), &fs) != 0) return true;
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x517B:      // SMB
        case 0x564C:      // NCP
        case 0x73757245:  // Coda
        case 0x47504653:  // GPFS
            return true;
        case 0x65735546:  // FUSE
            return MountType(dev) != "fuseblk";
        default:
            return false;
        }
    }

    Index* Rebuild(const std::string& path, const struct stat& st) {
        Index* index = Find(st);
        if (!index) {
            if (indexes_.size() >= kMostFolders) {
                auto oldest = std::min_element(indexes_.begin(), indexes_.end(),
                                               [](const Index& a, const Index& b) { return a.used < b.used; });
                if (oldest->watch >= 0) ::inotify_rm_watch(inotify_, oldest->watch);
                indexes_.erase(oldest);
            }
            indexes_.emplace_back();
            index = &indexes_.back();
            index->dev = st.st_dev;
            index->ino = st.st_ino;
            index->trustEvents = !SharedFileSystem(path, st.st_dev);
            // Watched before it is read: a change while it is read is told afterwards.
            if (inotify_ == kNotOpened) inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (inotify_ >= 0)
                index->watch = ::inotify_add_watch(inotify_, path.c_str(),
                                                   IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        }
        index->names.clear();
        index->lost = false;
        index->mtime = st.st_mtim;
        ::clock_gettime(CLOCK_REALTIME, &index->readAt);
        DIR* dir = ::opendir(path.c_str());
        if (!dir) {
            Forget(index);
            return nullptr;
        }
        while (const dirent* e = ::readdir(dir)) index->add(FromNativePath(e->d_name));
        ::closedir(dir);
        return index;
    }

    void Forget(Index* index) {
        if (index->watch >= 0) ::inotify_rm_watch(inotify_, index->watch);
        indexes_.erase(indexes_.begin() + (index - indexes_.data()));
    }

    // Applies every change inotify has told of.
    void Drain() {
        if (inotify_ < 0) return;
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {  // changes were lost: every index is read again
                    for (Index& index : indexes_) index.lost = true;
                    continue;
                }
                Index* index = nullptr;
                for (Index& candidate : indexes_)
                    if (candidate.watch == e->wd) index = &candidate;
                if (!index) continue;
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (e->mask & IN_IGNORED) index->watch = -1;  // the kernel dropped it already
                    Forget(index);
                    continue;
                }
                index->evented = true;
                if (e->len == 0) continue;
                const QString entry = FromNativePath(e->name);
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) index->add(entry);
                if (e->mask & (IN_DELETE | IN_MOVED_FROM)) index->remove(entry);
            }
        }
    }

    static constexpr int kNotOpened = -2;
    std::mutex mutex_;
    int inotify_ = kNotOpened;
    std::vector<Index> indexes_;
    uint64_t clock_ = 0;
};

QString UniqueCaseMatch(const QString& folder, const QString& name) {
    static FolderIndexes indexes;
    return indexes.UniqueMatch(folder, name);
}

}  // namespace

QString NormalizeSeparators(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

QString ResolveExistingPath(const QString& path) {
    const QString p = NormalizeSeparators(path);
    // No longer path can exist, and looking one up part by part would cost its square.
    if (p.isEmpty() || NativePath(p).size() >= PATH_MAX) return {};
    if (Exists(p)) return p;
    const bool absolute = p.startsWith(QLatin1Char('/'));
    const bool trailing = p.endsWith(QLatin1Char('/'));
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        const QString exact = Join(current, part);
        if (part == QLatin1String(".") || part == QLatin1String("..") || Exists(exact)) {
            current = exact;
            continue;
        }
        const QString match = UniqueCaseMatch(current, part);
        if (match.isEmpty()) return {};
        current = Join(current, match);
    }
    if (trailing && !current.endsWith(QLatin1Char('/'))) current += QLatin1Char('/');
    return current;
}

std::optional<bool> FolderListsName(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace rt
