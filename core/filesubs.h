#pragma once
// The library's file-system routines. One class, written in several files:
//   filepaths.cpp   names and paths, file tests, attributes, opening by number, erasing
//   listings.cpp    folder and file listings
//   textfiles.cpp   whole text files, file facts and file names
//   shellopen.cpp   opening items through the shell
//   copying.cpp     copying and moving files, copying folder trees
//   handles.cpp     files by handle, volume labels and disk figures, two path joins
#include "core/filetype.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/variant.h"
#include "platform/win32/types.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms {
class PictureBox;
}
class cSHAREDDelay;
class cSharedProgress;
class cSharedCol;
class cSharedOSInfo;
class cSharedText;

class cSharedFileSubs {
public:
    cSharedFileSubs();
    ~cSharedFileSubs();
    cSharedFileSubs(const cSharedFileSubs&) = delete;
    cSharedFileSubs& operator=(const cSharedFileSubs&) = delete;

    // Public fields.
    bool StopFillFiles = false;
    double CopyFileSize = 0;
    double CopyFileProgress = 0;

    // Events: nothing in the program handles them; they are raised all the same.
    std::function<void(const QString& Filename, int32_t DoneSoFar, int32_t Total)> Progress;
    std::function<void(int32_t lCount)> Count;

    // Names, paths, tests, attributes.
    double ReadCopyFileSize();
    double ReadCopyFileProgress();
    QString GetShortName(const QString& sLongFileName);
    bool isReadonly(const QString& Filename);
    bool MakeFolderReadWrite(const QString& Foldername);
    bool MakeReadWrite(const QString& Filename);
    bool FileExists(const QString& Filename);
    bool MkMissingDirNoRecurse(const QString& Foldername);
    bool MkMissingDir(const QString& Foldername);
    bool FolderExists(const QString& Foldername);
    QString DriveOnly(const QString& DrivePlusFolder);
    QString FolderExDrive(const QString& DrivePlusFolder);

    std::shared_ptr<cSHAREDFiletype> FileObject(const QString& Filename);

    QString PathOnly(const QString& PathPlusFile);
    QString ExtractPath(const QString& PathPlusFile);
    QString ExtOnly(const QString& Filename);
    QString ExtOnlyWithDot(const QString& Filename);
    QString FileOnly(const QString& PathPlusFile);

    // Listings: each adds to the caller's collection, creating it when it is null.
    void FillFolders(const QString& BasePath, rt::CollectionRef& SubFolders);
    void FillFiles(const QString& BasePath, const QString& ValidExtensionList, rt::CollectionRef& AllFiles);
    void FillFilesAfterDate(const QString& BasePath, const QString& ValidExtensionList,
                            rt::CollectionRef& AllFiles, rt::Date CutoffDate);
    void FillFilesBeforeDate(const QString& BasePath, const QString& ValidExtensionList,
                             rt::CollectionRef& AllFiles, rt::Date CutoffDate);
    void FillFileObjects(const QString& BasePath, const QString& ValidExtensionList, rt::CollectionRef& AllFiles);
    void FillFilesRecursed(const QString& BasePath, const QString& BaseFolder,
                           const QString& ValidExtensionList, rt::CollectionRef& AllFiles);
    void FillFileObjectsRecursed(const QString& BasePath, const QString& BaseFolder,
                                 const QString& ValidExtensionList, rt::CollectionRef& AllFiles);
    void FillFilesAfterDateRecursed(const QString& BasePath, const QString& BaseFolder,
                                    const QString& ValidExtensionList, rt::CollectionRef& AllFiles,
                                    rt::Date CutoffDate);
    void FillFilesBeforeDateRecursed(const QString& BasePath, const QString& BaseFolder,
                                     const QString& ValidExtensionList, rt::CollectionRef& AllFiles,
                                     rt::Date CutoffDate);
    void FillFoldersRecursed(const QString& BasePath, const QString& BaseFolder, rt::CollectionRef& AllFolders);

    // Whole text files, file facts, file names.
    QString FileWithoutExt(const QString& Filename);
    QString Fileroot(const QString& Filename);
    QString FileExPath(const QString& Filename);
    void CleanString(QString& StringToClean);
    int32_t LinesInFile(const QString& Filename);
    rt::Date FileDate(const QString& Filename);
    rt::Date FolderDate(const QString& Foldername);
    bool ReadTextFile(const QString& Filename, QString& TextString);
    bool LoadTextFile(const QString& Filename, QString& TextString);
    bool SaveTextFile(const QString& Filename, const QString& TextString);
    bool WriteTextFile(const QString& Filename, const QString& TextString);
    void AppendToTextFile(const QString& Filename, const QString& TextString);

    // Opening by number; -1 when no file was opened.
    int OpenOutputFile(const QString& Filename);
    int CreateOutputFile(const QString& Filename);
    int OpenFile(const QString& Filename);
    int OpenAppendFile(const QString& Filename);
    int32_t FileSize(const QString& Filename);
    bool EraseFile(const QString& Filename);
    bool EraseFolder(const QString& Foldername);

    // Opening items through the shell.
    int32_t RunFile(const QString& Filename, const QString& Path);
    int32_t RunFileWithParam(const QString& Filename, const QString& Param, const QString& Path, bool Hidden);
    void RunFileHidden(const QString& Filename, const QString& Path);

    QString AddForwardSlashIfMissing(const QString& address);
    QString AddSlashIfMissing(const QString& folder);
    QString ExtractUNCShare(const QString& StringToCheck);
    QString ExtractUNCPath(const QString& StringToCheck);
    QString LastFolder(const QString& StringToCheck);
    bool SetFileDateTime(const QString& Filename, rt::Date TheDate);

    // Copying and moving; the result codes: 0 copied, 1 the copy call failed, 53 no
    // source, 75 a destination that stays read-only, else the error that ended a copy.
    bool CopyFile(const QString& Sourcefilename, const QString& DestFilename, forms::PictureBox* StatusBar = nullptr);
    bool CopyFileIfNewer(const QString& Sourcefilename, const QString& DestFilename);
    bool MoveFile(const QString& Sourcefilename, const QString& DestFilename);
    int32_t CopyFileWithRetCode(const QString& Sourcefilename, const QString& DestFilename,
                                forms::PictureBox* StatusBar);
    void CopyFolder(const QString& SourceFolder, const QString& DestFolder, const QString& ExtensionList = {},
                    rt::Date AfterDate = rt::Date{0.0});

    // Files by handle (-1: none opened); positions and sizes are whole bytes.
    void API_OpenFile(const QString& Filename, int32_t& FileNumber, rt::Currency& FileSize);
    void API_FileSize(int32_t FileNumber, rt::Currency& FileSize);
    void API_ReadFile(int32_t FileNumber, rt::Currency Position, int32_t& BlockSize, std::vector<uint8_t>& Data);
    void API_WriteFile(int32_t FileNumber, rt::Currency Position, int32_t& BlockSize, const std::vector<uint8_t>& Data);
    void API_SetEndOfFile(int32_t FileNumber, rt::Currency Position);
    void API_CloseFile(int32_t FileNumber);
    QString VolumeLabel(const QString& Drive);
    rt::Currency DiskFree(const QString& Driveletter);  // thousands of bytes
    rt::Currency DiskSize(const QString& Driveletter);
    QString RemoveSlashFromEnd(const QString& Path);
    rt::Variant Combine(const QString& Path, const QString& PathOrFile);

    // Visible to the rest of the program, outside the public interface.
    int32_t DriveTypeOf(const QString& drive);
    rt::Date FileTimeToDate(const win32::FILETIME& fileTime);

private:
    void FillFilesInFolder(const QString& basePath, const QString& extensionList, rt::CollectionRef& files,
                           bool afterFlag, bool beforeFlag, rt::Date cutoff, bool objectFlag);
    void FillFilesInTree(const QString& basePath, const QString& relativeFolder, const QString& extensionList,
                         rt::CollectionRef& files, bool objectFlag, bool afterFlag, bool beforeFlag,
                         rt::Date cutoff);

    friend struct CopyingProbe;
    friend struct HandlesProbe;
    using CopyProgressRoutine = uint32_t (*)(int64_t, int64_t, int64_t, int64_t, uint32_t, uint32_t, intptr_t,
                                             intptr_t, void*);
    static CopyProgressRoutine AddressOfProc(CopyProgressRoutine routine);
    // The copying members past their names: paths as the system names them, the texts
    // as the caller gave them (for log lines and events).
    bool CopyFileExWithProgress(const std::string& source, const std::string& destination, bool withProgress);
    int32_t CopyNative(const std::string& source, const std::string& destination, const QString& sourceText,
                       const QString& destinationText);
    int32_t BlockCopy(const std::string& source, const std::string& destination, const QString& sourceText,
                      const QString& destinationText);
    static void SplitPosition(rt::Currency position, int32_t& low, int32_t& high);
    static rt::Currency JoinSize(int32_t low, int32_t high);

    cSHAREDDelay& pump();
    cSharedProgress& progress();
    cSharedCol& col();
    cSharedOSInfo& osInfo();
    cSharedText& text();

    std::unique_ptr<cSHAREDDelay> pump_;
    std::unique_ptr<cSharedCol> col_;
    std::unique_ptr<cSharedOSInfo> osInfo_;
    std::unique_ptr<cSharedText> text_;
    std::unique_ptr<cSharedProgress> progress_;
    // The picture box the block-by-block copy draws into; every copy call sets it.
    forms::PictureBox* copyStatusBar_ = nullptr;
};
