#pragma once
// The implementer's own settings: the maker's web hosts, the book store's host and the
// bug-report mailbox. Each is a constant here, and an environment variable of the same
// purpose replaces it (tests point them at 127.0.0.1). Hosts carry their scheme and no
// trailing "/": callers append "/" and the page.
#include <QString>

namespace makersettings {

// The maker's web site: the about box's pages, the quick-start page, the update service.
inline constexpr char kMakerHost[] = "https://www.opalrun.example";
inline constexpr char kMakerHostVariable[] = "OPALRUN_MAKER_HOST";

// The maker's second web site: the main window's page on why the program is free.
inline constexpr char kMakerSecondHost[] = "https://free.opalrun.example";
inline constexpr char kMakerSecondHostVariable[] = "OPALRUN_MAKER_SECOND_HOST";

// The online book store whose search page the library opens.
inline constexpr char kBookStoreHost[] = "https://www.bookstore.example";
inline constexpr char kBookStoreHostVariable[] = "OPALRUN_BOOKSTORE_HOST";

// The public word-list collection whose download folder ("/wordlist/") the spelling
// checker's instructions name.
inline constexpr char kWordListHost[] = "https://wordlists.example";

// Where error reports go, in the mail link and in the report file.
inline constexpr char kBugReportMailbox[] = "bugs@opalrun.example";
inline constexpr char kBugReportMailboxVariable[] = "OPALRUN_BUG_MAILBOX";

// The settings as they stand now: the variable when it is set and not empty, else the
// constant. Read on every call, so a change of the environment takes effect at once.
QString MakerHost();
QString MakerSecondHost();
QString BookStoreHost();
QString BugReportMailbox();

}  // namespace makersettings
