// Folder and file listings over real folders: hidden and read-only files, names with
// blanks and UTF-8, names without a dot or ending in one, nested folders.
#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "platform/forms/application.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a path into the bytes the file system uses, through QFile::encodeName, so the POSIX calls
// below can take it as a C string; names such as "名前 ü.txt" reach the disk the same way the
// listings see them.
std::string native(const QString& p) { return QFile::encodeName(p).toStdString(); }

// stat follows links, so a link to a folder counts as a folder here, and a link to nothing fails
// stat and counts as a file; the link test expects the listings to split entries the same way.
bool isDir(const QString& p) {
    struct stat st {};
    return ::stat(native(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of a folder in the order the file system gives them.
QStringList readdirOrder(const QString& folder, bool folders) {
    QStringList names;
    // A missing folder, or a path that is a plain file, gives an empty list rather than an error,
    // so treeOrder simply ends there.
    DIR* dir = ::opendir(native(folder).c_str());
    if (!dir) return names;
    // readdir gives entries unsorted, in the file system's own order; the tests compare listings
    // against this order, never against a sorted one.
    while (const dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == "." || name == "..") continue;
        // Each entry is checked by its full path, and `folders` picks which side is kept, so calls
        // with true and with false split one folder's entries between them.
        if (isDir(folder + "/" + name) == folders) names << name;
    }
    ::closedir(dir);
    return names;
}

// What a tree listing must give: every sub-tree in file-system order, then the folder's
// own files.
QStringList treeOrder(const QString& base, const QString& relative) {
    QStringList out;
    // `relative` grows with a trailing slash at each level ("" then "s/" then "s/t/"). For tree()
    // the result holds s/t/f3 before s/f2, and f1 comes last, because a folder's sub-trees are
    // listed before its own files.
    for (const QString& sub : readdirOrder(base + "/" + relative, true)) out << treeOrder(base, relative + sub + "/");
    for (const QString& name : readdirOrder(base + "/" + relative, false)) out << relative + name;
    return out;
}

QStringList itemsOf(const rt::CollectionRef& c) {
    QStringList out;
    // Collections count from 1, so items run from 1 to Count(); CStr() gives each item's text for
    // comparison.
    for (int i = 1; i <= c->Count(); ++i) out << c->Item(i).CStr();
    return out;
}
QStringList keysOf(const rt::CollectionRef& c) {
    QStringList out;
    // For an item added without a key this yields an empty string; the FillFolders test compares
    // against a list of empty strings.
    for (int i = 1; i <= c->Count(); ++i) out << c->KeyOf(i);
    return out;
}

void setMtime(const QString& p, rt::Date when) {
    // Slot 0 is the access time, left as it is by UTIME_OMIT; slot 1 sets the modification time to
    // whole seconds, so the date tests compare exact seconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {rt::ToTimeT(when), 0}};
    // A failed ASSERT here returns only from this helper; the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, native(p).c_str(), times, 0), 0);
}

// Each test gets a fresh "list" folder as `base` and a fresh cSharedFileSubs, so the stop flag,
// the count callback and the pump schedule start anew.
class ListingsTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // The log file, path("log.txt"), sits beside `base`, not inside it, so it never shows up
        // in a listing.
        base = path("list");
        QDir().mkpath(base);
    }
    // Parent folders are made first, so nested names such as "s/t/f3" work; the default content is
    // one byte, and the full path is returned.
    QString file(const QString& relative, const QByteArray& bytes = "x") {
        const QString p = base + "/" + relative;
        QDir().mkpath(QFileInfo(p).path());
        writeBytes(p, bytes);
        return p;
    }
    QString folder(const QString& relative) {
        QDir().mkpath(base + "/" + relative);
        return base + "/" + relative;
    }
    // One folder with everything a listing can meet.
    void mixedFolder() {
        // The extensions are whole, partial or no substrings of the lists the tests pass: "c.tx",
        // "d.x", "e.xt" and "f.t" lie inside ".txt", "noext" has no dot, "dot." ends in one; "read
        // only.txt" is then made read-only and must still be listed.
        for (const char* name : {"a.txt", "B.TXT", "c.tx", "d.x", "e.xt", "f.t", "g.text", "noext", "dot.", "h.doc",
                                 ".hidden.txt", "read only.txt"})
            file(name);
        file(QString("名前 ü.txt"));
        ::chmod(native(base + "/read only.txt").c_str(), 0444);
        // A folder named like a text file, and a hidden folder, must stay out of every file
        // listing.
        folder("sub.txt");
        folder(".hidden folder");
    }
    // base: f1, s/f2, s/t/f3, u/f4
    void tree() {
        // Three levels (base, s, s/t) plus the sibling u are enough to show sub-trees coming
        // before a folder's own files.
        file("f1");
        file("s/f2");
        file("s/t/f3");
        file("u/f4");
    }
    // Entries still waiting to be written; 0 means a listing reported nothing.
    static int queued() { return testing_support::QueuedLogEntries(); }
    QString logged() { return testing_support::LogFileText(path("log.txt")); }
    // Keeps the wanted names in the order given: order [c, a, b] with wanted {a, c} gives [c, a].
    // A wanted name missing from the order is dropped.
    static QStringList keep(const QStringList& order, const QSet<QString>& wanted) {
        QStringList out;
        for (const QString& n : order)
            if (wanted.contains(n)) out << n;
        return out;
    }

    // One instance per test; its StopFillFiles, Count and pump schedule carry over from call to
    // call within a test.
    cSharedFileSubs files;
    QString base;
};

TEST_F(ListingsTest, ExtensionTestIsASubstringOfTheListInFileSystemOrder) {
    mixedFolder();
    const QSet<QString> txt = {"a.txt", "B.TXT", "c.tx", "d.x", "e.xt", "f.t", "dot.", ".hidden.txt", "read only.txt",
                               QString("名前 ü.txt")};
    const QStringList order = readdirOrder(base, false);
    // The folder with and without a trailing slash must give the same list.
    for (const QString& given : {base, base + "/"}) {
        rt::CollectionRef list;
        // The reference starts out null, so FillFiles has to make the collection itself.
        files.FillFiles(given, ".txt", list);
        ASSERT_TRUE(list);
        EXPECT_EQ(itemsOf(list), keep(order, txt)) << given.toStdString();
        // Each file name is its own key, which is why a name that is already present raises error
        // 457 in later tests.
        EXPECT_EQ(keysOf(list), itemsOf(list));
    }
    rt::CollectionRef all;
    files.FillFiles(base, "", all);
    EXPECT_EQ(itemsOf(all), order);  // every file, hidden ones and names without a dot too; no folder
    rt::CollectionRef several;
    files.FillFiles(base, "doc;text", several);  // any text holding the extensions; separators mean nothing
    // "e.xt" matches because "xt" lies inside "doc;text", and "h.doc" because "doc" does, while
    // "a.txt" does not, since "txt" is not in that text.
    EXPECT_EQ(itemsOf(several), keep(order, {"g.text", "h.doc", "d.x", "e.xt", "f.t", "dot."}));
    EXPECT_EQ(queued(), 0);
}

// An extension outside ASCII can still fold to letters of a plain list (the Kelvin sign
// folds to "k"), and a list outside ASCII to letters of a plain extension.
TEST_F(ListingsTest, ExtensionTestFoldsCharactersOutsideAscii) {
    // Upper case, the Kelvin sign, a non-matching "kmz", and ü all as extensions in one folder.
    for (const QString& name : {QString("a.KML"), QString("b.\u212Aml"), QString("c.kmz"), QString("d.\u00FCml")})
        file(name);
    const QStringList order = readdirOrder(base, false);
    rt::CollectionRef plain;
    files.FillFiles(base, ".kml", plain);
    // ".kml" takes "a.KML" through case folding and "b.Kml" through the Kelvin sign folding to
    // "k"; "c.kmz" stays out, since "kmz" is not inside ".kml".
    EXPECT_EQ(itemsOf(plain), keep(order, {"a.KML", QString("b.\u212Aml")}));
    rt::CollectionRef other;
    // The capital Ü in the list folds to match ü in the file's extension.
    files.FillFiles(base, QString(".\u00DCml"), other);
    EXPECT_EQ(itemsOf(other), keep(order, {QString("d.\u00FCml")}));
    rt::CollectionRef kelvin;
    files.FillFiles(base, QString(".\u212Aml"), kelvin);
    EXPECT_EQ(itemsOf(kelvin), keep(order, {"a.KML", QString("b.\u212Aml")}));
    EXPECT_EQ(queued(), 0);
}

// A plain listing takes an entry's kind from the folder listing where it can; links are
// followed all the same: one to a folder is no file, one to a file or to nothing is.
TEST_F(ListingsTest, PlainListingsFollowLinksToTellFilesFromFolders) {
    folder("sub");
    file("real.txt");
    // The link sits in base, so the relative target "sub" resolves to base/sub; its name ends in
    // .txt, yet it must not be listed as a file.
    ASSERT_EQ(::symlink("sub", native(base + "/to-folder.txt").c_str()), 0);
    ASSERT_EQ(::symlink("real.txt", native(base + "/to-file.txt").c_str()), 0);
    // A link to nothing is taken as a file and is listed.
    ASSERT_EQ(::symlink("nowhere", native(base + "/dangling.txt").c_str()), 0);
    rt::CollectionRef list;
    files.FillFiles(base, ".txt", list);
    ASSERT_TRUE(list);
    EXPECT_EQ(itemsOf(list), keep(readdirOrder(base, false), {"real.txt", "to-file.txt", "dangling.txt"}));
    EXPECT_FALSE(itemsOf(list).contains("to-folder.txt"));
}

TEST_F(ListingsTest, NothingToListAddsNothingAndKeepsWhatWasThere) {
    const QString plain = file("plain.txt");
    // A missing folder, an empty folder, a plain file, and a path under a missing folder: each
    // lists nothing.
    for (const QString& where : {path("missing"), folder("empty"), plain, QString(path("missing") + "/deeper")}) {
        // The prefilled item shows that a passed collection is neither cleared nor replaced.
        rt::CollectionRef list = rt::NewCollection();
        list->Add(rt::Variant("kept"), "kept");
        files.FillFiles(where, "", list);
        EXPECT_EQ(itemsOf(list), QStringList{"kept"}) << where.toStdString();
        // Even with nothing to list, a null reference comes back as a new, empty collection.
        rt::CollectionRef created;
        files.FillFiles(where, "", created);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->Count(), 0);
    }
    rt::CollectionRef list = rt::NewCollection();
    list->Add(rt::Variant("first"));
    // Base now holds plain.txt and the folder "empty", so only plain.txt is appended after the
    // unkeyed "first".
    files.FillFiles(path("list"), "", list);
    EXPECT_EQ(itemsOf(list), (QStringList{"first", "plain.txt"}));  // appended after
}

TEST_F(ListingsTest, AKeyFromAnEarlierCallEndsTheListingWith457) {
    for (int i = 0; i < 5; ++i) file(QString("n%1.txt").arg(i));
    rt::CollectionRef list;
    files.FillFiles(base, ".txt", list);
    const QStringList first = itemsOf(list);
    ASSERT_EQ(first.size(), 5);
    try {
        // The first name is already a key from the earlier call, so 457 is raised at once, and the
        // list below shows that nothing was added before the error.
        files.FillFiles(base, ".txt", list);
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.Number, 457);
        EXPECT_EQ(e.Description, "This key is already associated with an element of this collection");
    }
    EXPECT_EQ(itemsOf(list), first);
    EXPECT_EQ(queued(), 0);  // passed on, not logged
}

TEST_F(ListingsTest, CaseTwinsInOneFolderKeepTheFirstAndLogTheSecond) {
    file("Task.txt");
    file("TASK.txt");
    file("other.txt");
    const QStringList order = readdirOrder(base, false);
    // Whichever twin readdir gives first is the one expected to be kept.
    const QString first = order.indexOf("Task.txt") < order.indexOf("TASK.txt") ? "Task.txt" : "TASK.txt";
    const QString second = first == "Task.txt" ? "TASK.txt" : "Task.txt";
    rt::CollectionRef list;
    files.FillFiles(base, ".txt", list);
    EXPECT_EQ(itemsOf(list), keep(order, {first, "other.txt"}));
    // The log names the skipped twin by its full path and gives the error number 457.
    EXPECT_TRUE(logged().contains("This key is already associated with an element of this collection (457) skipping " +
                                  base + "/" + second + " in FillFilesInFolder of module cFile"));

    // A name the caller's collection already held is no twin of this listing.
    rt::CollectionRef held = rt::NewCollection();
    // "OTHER.TXT" differs from "other.txt" only in case; this collision with a key the caller put
    // in raises the error instead of being logged and skipped.
    held->Add(rt::Variant("earlier"), "OTHER.TXT");
    EXPECT_THROW(files.FillFiles(base, "", held), rt::Error);
}

TEST_F(ListingsTest, DateFiltersKeepTheCutoffSecond) {
    const rt::Date cutoff = rt::DateTimeOf(2021, 6, 1, 12, 0, 0);
    // One second before, exactly at, and one second after the cutoff.
    setMtime(file("old.txt"), rt::DateTimeOf(2021, 6, 1, 11, 59, 59));
    setMtime(file("exact.txt"), cutoff);
    setMtime(file("new.txt"), rt::DateTimeOf(2021, 6, 1, 12, 0, 1));
    const QStringList order = readdirOrder(base, false);
    rt::CollectionRef after, before;
    files.FillFilesAfterDate(base, ".txt", after, cutoff);
    files.FillFilesBeforeDate(base, ".txt", before, cutoff);
    // Both filters include the cutoff second, so exact.txt appears in both lists.
    EXPECT_EQ(itemsOf(after), keep(order, {"exact.txt", "new.txt"}));
    EXPECT_EQ(itemsOf(before), keep(order, {"old.txt", "exact.txt"}));
}

TEST_F(ListingsTest, ObjectModeMakesRecords) {
    const QString p = file("report one.txt", "12345");
    const rt::Date when = rt::DateTimeOf(2022, 2, 2, 2, 2, 2);
    setMtime(p, when);
    const QString huge = file("huge.bin", "");
    // A sparse file of 3 × 1024³ = 3221225472 bytes, more than the 2147483647 an int32 can hold.
    ASSERT_EQ(::truncate(native(huge).c_str(), 3LL * 1024 * 1024 * 1024), 0);
    rt::CollectionRef list;
    files.FillFileObjects(base, "", list);
    ASSERT_EQ(list->Count(), 2);
    // Object mode keys each record by its file name, so it can be fetched by name.
    const auto record = list->Item("report one.txt").As<cSHAREDFiletype>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->strFilenameOnly, "report one.txt");
    EXPECT_EQ(record->strPathOnly, base + "/");
    // A plain, non-tree listing leaves the relative folder empty.
    EXPECT_EQ(record->strRelativePath, "");
    EXPECT_EQ(record->lFileSize, 5);
    EXPECT_EQ(record->dFileModDate, when);
    // Records from a listing carry a creation date; FileObject below leaves it at 0.
    EXPECT_GT(record->dFileCreateDate.serial, 0.0);
    EXPECT_EQ(record->strContent, "");
    EXPECT_EQ(record->PathPlusFile(), p);
    EXPECT_EQ(record->RelativePathPlusFile(), "report one.txt");
    // The 32-bit size holds the largest value it can for a file of 2 GB or more.
    EXPECT_EQ(list->Item("huge.bin").As<cSHAREDFiletype>()->lFileSize, std::numeric_limits<int32_t>::max());
}

TEST_F(ListingsTest, FillFoldersGivesSubFoldersOnly) {
    mixedFolder();
    folder("plain dir");
    rt::CollectionRef list;
    files.FillFolders(base, list);
    QStringList expected;
    for (const QString& n : readdirOrder(base, true)) expected << n + "/";
    EXPECT_EQ(itemsOf(list), expected);
    // QList<QString>(n) gives n empty strings: no folder item has a key.
    EXPECT_EQ(keysOf(list), QStringList(QList<QString>(expected.size())));  // no keys
    // Confirms that the expected list, taken from readdirOrder, holds no "." entry.
    EXPECT_FALSE(expected.contains("./"));
}

TEST_F(ListingsTest, TreeListsEverySubTreeBeforeTheFoldersOwnFiles) {
    tree();
    rt::CollectionRef list;
    files.FillFilesRecursed(base, "", "", list);
    const QStringList expected = treeOrder(base, "");
    EXPECT_EQ(itemsOf(list), expected);
    EXPECT_EQ(keysOf(list), expected);
    // s's sub-tree comes before base's own file f1.
    EXPECT_LT(expected.indexOf("s/f2"), expected.indexOf("f1"));
    EXPECT_EQ(expected.last(), "f1");

    rt::CollectionRef fromS;
    // A base with a slash and a relative folder "s" without one still give items that start with
    // "s/".
    files.FillFilesRecursed(base + "/", "s", "", fromS);
    EXPECT_EQ(itemsOf(fromS), treeOrder(base, "s/"));
    EXPECT_EQ(itemsOf(fromS), (QStringList{"s/t/f3", "s/f2"}));
}

TEST_F(ListingsTest, TreeRecordsKnowTheirRelativeFolder) {
    tree();
    rt::CollectionRef list;
    files.FillFileObjectsRecursed(base, "", "", list);
    const auto f3 = list->Item("s/t/f3").As<cSHAREDFiletype>();
    EXPECT_EQ(f3->strRelativePath, "s/t/");
    EXPECT_EQ(f3->strPathOnly, base + "/s/t/");
    EXPECT_EQ(f3->RelativePathPlusFile(), "s/t/f3");
    EXPECT_EQ(f3->PathPlusFile(), base + "/s/t/f3");
    EXPECT_EQ(list->Item("f1").As<cSHAREDFiletype>()->strRelativePath, "");
}

TEST_F(ListingsTest, TreeDateFilters) {
    tree();
    const rt::Date cutoff = rt::DateTimeOf(2021, 1, 1, 0, 0, 0);
    // Every file is set to 2020-01-01, then f3 alone to the cutoff.
    for (const QString& f : treeOrder(base, "")) setMtime(base + "/" + f, rt::DateTimeOf(2020, 1, 1, 0, 0, 0));
    setMtime(base + "/s/t/f3", cutoff);
    rt::CollectionRef after, before;
    files.FillFilesAfterDateRecursed(base, "", "", after, cutoff);
    files.FillFilesBeforeDateRecursed(base, "", "", before, rt::DateTimeOf(2020, 6, 1, 0, 0, 0));
    EXPECT_EQ(itemsOf(after), QStringList{"s/t/f3"});
    // Before 2020-06-01 holds f1, f2 and f4; f3, at 2021, is left out.
    EXPECT_EQ(before->Count(), 3);
}

TEST_F(ListingsTest, CountAtEveryFolderAndStoppingInTheFirstLeavesTheBaseFiles) {
    tree();
    // f0 gives the base folder two files of its own.
    file("f0");
    std::vector<int32_t> counts;
    files.Count = [&](int32_t n) { counts.push_back(n); };
    rt::CollectionRef list;
    files.FillFilesRecursed(base, "", "", list);
    EXPECT_EQ(counts.size(), 4u);  // base, s, s/t, u
    // The count comes on reaching each folder and is the running total so far; base is reached
    // before any file is added, hence 0 first and rising values after.
    EXPECT_EQ(counts.front(), 0);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));

    // Stopping at the first count, in base, skips every sub-tree, yet base's own files are still
    // added.
    files.Count = [&](int32_t) { files.StopFillFiles = true; };
    rt::CollectionRef stopped;
    files.FillFilesRecursed(base, "", "", stopped);
    EXPECT_EQ(itemsOf(stopped), readdirOrder(base, false));  // f0 and f1 only
    EXPECT_TRUE(files.StopFillFiles);  // stays set until the next tree file listing

    files.Count = nullptr;
    rt::CollectionRef folders = rt::NewCollection();
    files.FillFoldersRecursed(base, "", folders);
    // The folder walk heeds the flag that was left set and lists nothing.
    EXPECT_EQ(folders->Count(), 0);
    rt::CollectionRef again;
    // A new tree file listing clears the flag first.
    files.FillFilesRecursed(base, "", "", again);
    EXPECT_FALSE(files.StopFillFiles);
    files.FillFoldersRecursed(base, "", folders);
    QStringList expected;
    // Each top folder, then its sub-folders; tree() goes only two levels deep (s/t).
    for (const QString& top : readdirOrder(base, true)) {
        expected << top + "/";
        for (const QString& sub : readdirOrder(base + "/" + top, true)) expected << top + "/" + sub + "/";
    }
    EXPECT_EQ(itemsOf(folders), expected);  // a folder before its own sub-folders
}

TEST_F(ListingsTest, FoldersOfATreeIntoNoCollectionAreLogged) {
    tree();
    rt::CollectionRef none;
    // The null reference is not filled in; each folder found is logged instead with error 91, once
    // for each of s, s/t and u.
    files.FillFoldersRecursed(base, "", none);
    EXPECT_FALSE(none);
    const QString log = logged();
    EXPECT_EQ(log.count("Object variable or With block variable not set (91) in FillFoldersRecursed of module cFile"),
              3);  // s, s/t, u
}

TEST_F(ListingsTest, CaseTwinFoldersInATreeKeepTheFirst) {
    file("s/f.txt");
    file("S/f.txt");
    file("top.txt");
    rt::CollectionRef list;
    // "s/f.txt" and "S/f.txt" collide as keys that differ only in case, so one is skipped and
    // logged, leaving one f.txt plus top.txt.
    files.FillFilesRecursed(base, "", ".txt", list);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(itemsOf(list).last(), "top.txt");
    EXPECT_TRUE(logged().contains("(457) skipping "));
}

TEST_F(ListingsTest, ListingsPumpThroughTheirOwnPump) {
    for (int i = 0; i < 45; ++i) file(QString("p%1").arg(i));
    int pumps = 0;
    // The returned id removes the hook before the asserts, so no later pumping is counted.
    const int hook = forms::AddPumpHook([&] { ++pumps; });
    rt::CollectionRef a, b, c;
    files.FillFiles(base, "", a);
    const int afterFirst = pumps;
    files.FillFiles(base, "x", b);  // the same pump within its 0.25 s: no further pump
    const int afterSecond = pumps;
    cSharedFileSubs other;
    other.FillFiles(base, "", c);   // another instance keeps its own schedule
    forms::RemovePumpHook(hook);
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(afterSecond, 1);
    EXPECT_EQ(pumps, 2);
}

TEST_F(ListingsTest, AnEventDuringATreeWalkCanStopIt) {
    tree();
    // Thirty more files in u give the walk enough entries for a pump to come mid-walk and set the
    // stop flag.
    for (int i = 0; i < 30; ++i) file(QString("u/many%1").arg(i));
    const int hook = forms::AddPumpHook([&] { files.StopFillFiles = true; });
    rt::CollectionRef list;
    files.FillFilesRecursed(base, "", "", list);
    forms::RemovePumpHook(hook);
    EXPECT_GT(list->Count(), 0);
    EXPECT_LT(list->Count(), static_cast<int>(treeOrder(base, "").size()));
}

TEST_F(ListingsTest, FileObjectAndRecordReading) {
    const QString p = file("doc.txt", "hello");
    const rt::Date when = rt::DateTimeOf(2023, 3, 3, 3, 3, 3);
    setMtime(p, when);
    // FileObject fills the record from the path without a creation date; for a missing file it
    // returns a record that has a name but zero size and date, and raises no error.
    const auto record = files.FileObject(p);
    EXPECT_EQ(record->strPathOnly, base + "/");
    EXPECT_EQ(record->strFilenameOnly, "doc.txt");
    EXPECT_EQ(record->dFileModDate, when);
    EXPECT_EQ(record->lFileSize, 5);
    EXPECT_EQ(record->dFileCreateDate.serial, 0.0);
    const auto missing = files.FileObject(base + "/none.txt");
    EXPECT_EQ(missing->strFilenameOnly, "none.txt");
    EXPECT_EQ(missing->lFileSize, 0);
    EXPECT_EQ(missing->dFileModDate.serial, 0.0);

    cSHAREDFiletype r;
    r.ReadFileWithContent(p);
    EXPECT_EQ(r.strContent, "hello");
    EXPECT_EQ(r.dFileCreateDate, when);  // both dates are the last-modified date
    EXPECT_EQ(r.dFileModDate, when);
    EXPECT_EQ(r.lFileSize, 5);

    cSHAREDFiletype partial;
    // The prefilled size and creation date show which fields the failing read touches.
    partial.lFileSize = 77;
    partial.dFileCreateDate = when;
    try {
        partial.ReadFile(base + "/gone.txt");
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        // After error 53, the name and folder are set and the creation date is cleared, but the
        // size keeps its old 77.
        EXPECT_EQ(e.Number, 53);
    }
    EXPECT_EQ(partial.strFilenameOnly, "gone.txt");
    EXPECT_EQ(partial.strPathOnly, base + "/");
    EXPECT_EQ(partial.dFileCreateDate.serial, 0.0);
    EXPECT_EQ(partial.lFileSize, 77);
}

}  // namespace

namespace {

// Two links back to parents (one relative, one absolute) and one to a folder outside:
// the walk ends, every real folder is entered once, and the outside folder, which only
// a link reaches, is listed once too.
TEST_F(ListingsTest, LinksBackToAParentAreNotEnteredAgain) {
    tree();  // f1, s/f2, s/t/f3, u/f4
    const QString outside = path("outside");
    QDir().mkpath(outside);
    writeBytes(outside + "/o1", "x");
    // "up" in s/t points back to s, and "root" in s is an absolute link to base; both make loops.
    ASSERT_EQ(::symlink("..", native(base + "/s/t/up").c_str()), 0);
    ASSERT_EQ(::symlink(native(base).c_str(), native(base + "/s/root").c_str()), 0);
    ASSERT_EQ(::symlink(native(outside).c_str(), native(base + "/out").c_str()), 0);

    rt::CollectionRef list;
    files.FillFilesRecursed(base, "", "", list);
    QStringList names;
    // The last path part, so each file counts once whatever path reached it; five sorted names
    // means no file is listed twice.
    for (const QString& item : itemsOf(list)) names << item.section('/', -1);
    names.sort();
    EXPECT_EQ(names, (QStringList{"f1", "f2", "f3", "f4", "o1"})) << itemsOf(list).join(' ').toStdString();
    // The outside folder, reachable only through "out", is listed under the link's name.
    EXPECT_TRUE(itemsOf(list).contains("out/o1"));
    EXPECT_EQ(itemsOf(list).last(), "f1");

    rt::CollectionRef objects;
    files.FillFileObjectsRecursed(base, "", "", objects);
    EXPECT_EQ(objects->Count(), 5);

    rt::CollectionRef folders = rt::NewCollection();
    files.FillFoldersRecursed(base, "", folders);
    QStringList found = itemsOf(folders);
    found.sort();
    // The looping links "up" and "root" are not listed as folders; "out" is.
    EXPECT_EQ(found, (QStringList{"out/", "s/", "s/t/", "u/"}));
    EXPECT_EQ(queued(), 0);
}

// A folder reached first through a link is listed under the link's name, and the real
// one that comes later is not listed again.
TEST_F(ListingsTest, AFolderReachedTwiceThroughLinksIsListedOnce) {
    file("real/inner.txt");
    ASSERT_EQ(::symlink("real", native(base + "/alias1").c_str()), 0);
    ASSERT_EQ(::symlink("real", native(base + "/alias2").c_str()), 0);
    rt::CollectionRef list;
    files.FillFilesRecursed(base, "", ".txt", list);
    // Which alias, or the real folder, names the single item depends on readdir order, so only the
    // suffix is checked.
    ASSERT_EQ(list->Count(), 1) << itemsOf(list).join(' ').toStdString();
    EXPECT_TRUE(itemsOf(list)[0].endsWith("/inner.txt"));
}

}  // namespace

namespace {

// A chain of `levels` folders, each name `nameLength` bytes long, under `root`, with
// one file "f<level>.txt" in each; made and removed relative to open folders, so that
// depth past what one path holds is no obstacle.
class DeepTree {
public:
    // Each level is made and opened relative to the previous folder's descriptor, so no path
    // string grows with the depth.
    DeepTree(const QString& root, int levels, int nameLength) : root_(QFile::encodeName(root).toStdString()) {
        ::mkdir(root_.c_str(), 0755);
        int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string name(static_cast<size_t>(nameLength), 'd');
        // The loop ends early if a level cannot be opened.
        for (int level = 0; level < levels && fd >= 0; ++level) {
            // Appended rather than "f" + ...: GCC 12 warns falsely on that form at -O3.
            const std::string file = std::string("f").append(std::to_string(level)).append(".txt");
            const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (f >= 0) ::close(f);
            // One file counted for each level reached.
            ++made_;
            ::mkdirat(fd, name.c_str(), 0755);
            // The next level is opened before the current descriptor is closed, since openat needs
            // the parent open.
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        if (fd >= 0) ::close(fd);
    }
    // Reopens the root by its short path and empties it depth-first through descriptors before
    // removing it.
    ~DeepTree() {
        const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) removeContents(fd);
        ::rmdir(root_.c_str());
    }
    // Not copyable, so the tree is removed only once.
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    int files() const { return made_; }

private:
    // Empties the open folder and closes it.
    static void removeContents(int fd) {
        // fdopendir takes over fd, and closedir below closes it; if fdopendir fails, fd is closed
        // here.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // Names are gathered first and removed only after reading, so the folder does not change
        // while readdir walks it.
        std::vector<std::string> folders, files;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            (e->d_type == DT_DIR ? folders : files).push_back(name);
        }
        for (const std::string& name : files) ::unlinkat(::dirfd(dir), name.c_str(), 0);
        for (const std::string& name : folders) {
            // Each sub-folder is emptied through its own descriptor, which removeContents closes,
            // and then removed with AT_REMOVEDIR.
            const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) removeContents(sub);
            ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
        }
        ::closedir(dir);
    }

    std::string root_;
    int made_ = 0;
};

}  // namespace

// A tree deeper than one path can name: what lies past that length is said in the log,
// never left out silently; the folder copy says it as well.
TEST_F(ListingsTest, WhatATreeWalkCannotReadIsLogged) {
    // Each level adds 201 bytes, so 25 levels come to about 5025 bytes below `base`.
    const DeepTree deep(base + "/deep", 25, 200);
    rt::CollectionRef listed;
    files.FillFilesRecursed(base + "/deep", "", "", listed);
    ASSERT_TRUE(listed);
    // The files listed stop where paths grow too long; their count tells how many levels were
    // reached.
    ASSERT_LT(listed->Count(), deep.files()) << "this system names longer paths: nothing to see";
    files.CopyFolder(base + "/deep", base + "/copy");
    // Writes the queued entries to the log file so they can be read.
    modFW::Logging().WriteActionsToLog();
    const QString log = logged();
    // The first folder too deep to search is named, with the files listed above it.
    QString first = base + "/deep/";
    // With n files listed, f0 to f(n-1), the first folder that could not be searched is `n` name
    // segments below deep/, the one that holds f n.
    for (int level = 0; level < listed->Count(); ++level) first += QString(200, u'd') + u'/';
    EXPECT_TRUE(log.contains(") skipping " + first + " and all it holds in FillFilesInTree of module cFile"))
        << log.toStdString();
    EXPECT_TRUE(log.contains(" can't be read, can't copy what it holds")) << log.toStdString();
    // The partial copy is removed so it leaves nothing behind for the next test.
    QDir(base + "/copy").removeRecursively();
}
