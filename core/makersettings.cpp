/*
 * Reads each setting from its environment variable on every call, falling back to the built-in
 * constant when the variable is unset or empty.
 */
#include "core/makersettings.h"

#include <QtGlobal>

namespace makersettings {
namespace {
QString fromEnvironment(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    // A variable set to "" counts as unset, so it gives the constant back rather than an empty
    // host.
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}
}  // namespace

QString MakerHost() { return fromEnvironment(kMakerHostVariable, kMakerHost); }
QString MakerSecondHost() { return fromEnvironment(kMakerSecondHostVariable, kMakerSecondHost); }
QString BookStoreHost() { return fromEnvironment(kBookStoreHostVariable, kBookStoreHost); }
QString BugReportMailbox() { return fromEnvironment(kBugReportMailboxVariable, kBugReportMailbox); }

}  // namespace makersettings
