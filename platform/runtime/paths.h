#pragma once
// Finding an existing path on a case-sensitive file system.
#include <QString>
#include <optional>
#include <string>

namespace rt {

// The path as it exists on disk: the exact path (both "\" and "/" separate) when it
// exists, else a match found component by component without regard to case, where
// only a unique match counts; "" when there is none. Never used when creating.
QString ResolveExistingPath(const QString& path);

// Whether the folder (a native path) lists an entry named exactly `name` (its bytes),
// nothing when the folder cannot be read: where a file system ignores case, a name can
// open though no entry is written so.
std::optional<bool> FolderListsName(const std::string& folder, const std::string& name);

// The folder part of a native path ("." for a bare name, "/" for one in the root) and its
// last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The path with "\" turned into "/" (drive letters are mapped by the win32 layer).
QString NormalizeSeparators(const QString& path);

}  // namespace rt
