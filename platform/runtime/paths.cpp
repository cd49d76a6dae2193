#include "platform/runtime/paths.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/strings.h"

#include <QStringList>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>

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

// The one entry of `folder` whose name equals `name` without regard to case; "" when
// there is none or more than one.
QString UniqueCaseMatch(const QString& folder, const QString& name) {
    DIR* dir = ::opendir(NativePath(folder.isEmpty() ? QStringLiteral(".") : folder).c_str());
    if (!dir) return {};
    const QString wanted = FoldCase(name);
    QString found;
    int matches = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QString entry = FromNativePath(e->d_name);
        if (FoldCase(entry) == wanted) {
            found = entry;
            if (++matches > 1) break;
        }
    }
    ::closedir(dir);
    return matches == 1 ? found : QString();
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

}  // namespace rt
