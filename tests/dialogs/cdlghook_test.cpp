// The dialog hook's relay, centring and measuring a dialog window, help requests and
// the global-memory owner.
#include "dialogs/cdlg.h"
#include "dialogs/cdlgmem.h"
#include "tests/dialogs/dialogsfixture.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "platform/forms/picturebox.h"
#include "platform/forms/twips.h"
#include "platform/runtime/error.h"
#include "platform/win32/help.h"
#include "platform/win32/memory.h"
#include "platform/win32/shell.h"
#include "platform/win32/user/user.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <QToolButton>

#include <cstring>

using namespace dialogs_test;

namespace {

// A form holding one picture box, used both as the window that is centred or measured and as the
// target to centre over. Its picture box gives the size test a child window whose own width is
// expected to read back as 100 pixels.
class frmBox : public forms::Form {
public:
    explicit frmBox(QString name) : Form(std::move(name)) {}
    forms::PictureBox Picture1{*this, "Picture1"};

protected:
    void Design() override { Picture1.Move(300, 150, 1500, 1500); }
};

// Places a form's frame at pixels (x, y) with size w by h.
void Place(forms::Form& f, int x, int y, int w, int h) {
    // Form::Move takes twips, so the pixel values are converted first. This lets the tests state
    // expected rectangles in the same pixels that GetWindowRect reports.
    f.Move(forms::PixelsToTwipsX(x), forms::PixelsToTwipsY(y), forms::PixelsToTwipsX(w), forms::PixelsToTwipsY(h));
}

// Reads a window's frame in screen pixels, so tests can compare where CentreDialog or Place left a
// window.
win32::RECT RectOf(int hwnd) {
    win32::RECT r;
    win32::GetWindowRect(hwnd, &r);
    return r;
}

class CdlgHookTest : public DialogsTest {
protected:
    // Unloads both forms and puts back the real work area, WinHelp and ShellExecute before the
    // base teardown. This keeps one test's hooks and windows from reaching the next test.
    void TearDown() override {
        dialog.Unload();
        if (target) target->Unload();
        win32::FailWorkAreaForTests(false);
        win32::ObserveWinHelpForTests({});
        win32::SetShellExecuteForTests({});
        DialogsTest::TearDown();
    }
    frmBox dialog{"frmDialog"};
    // Held by shared pointer because CentreDialog takes its target that way. Tests that centre
    // with no target pass nullptr instead.
    std::shared_ptr<frmBox> target = std::make_shared<frmBox>("frmTarget");
};

TEST_F(CdlgHookTest, RelayMembersRaiseTheirEventsAndKeepTheirResults) {
    cSHAREDcDlg dlg;
    EXPECT_TRUE(dlg.ConfirmOK());  // no handler: the dialog may accept
    std::vector<QString> raised;
    dlg.OnInitDialog = [&](int32_t h) { raised.push_back("init " + QString::number(h)); };
    dlg.OnFileChange = [&](int32_t) { raised.push_back("file"); };
    dlg.OnFolderChange = [&](int32_t) { raised.push_back("folder"); };
    // The relay catches this error and logs it. The call still returns 0, and "type" never reaches
    // the list.
    dlg.OnTypeChange = [&](int32_t) { rt::Raise(5); };  // logged, the result stays 0
    dlg.OnDialogClose = [&] { raised.push_back("close"); };
    dlg.OnConfirmOK = [&](bool& cancel) { cancel = true; };
    EXPECT_EQ(dlg.InitDialog(7), 0);
    EXPECT_EQ(dlg.FileChange(7), 0);
    EXPECT_EQ(dlg.FolderChange(7), 0);
    EXPECT_EQ(dlg.TypeChange(7), 0);
    // The logger's current action names the member whose handler raised the error.
    EXPECT_TRUE(modFW::Logging().CurrentAction().contains("TypeChange"));
    dlg.DialogClose();
    EXPECT_FALSE(dlg.ConfirmOK());  // a handler that cancels keeps the dialog open
    // The order matches the order of the calls above. TypeChange is absent because its handler
    // raised instead of recording.
    EXPECT_EQ(raised, (std::vector<QString>{"init 7", "file", "folder", "close"}));
    // WMCommand hands its parameters by reference, and a handler's error reaches the caller.
    dlg.OnWMCommand = [](int32_t, int32_t& w, int32_t& l) {
        w = 11;
        l = 12;
    };
    // Starting values differ from what the handler writes, so the checks show the writes came back
    // through the references.
    int32_t w = 1, l = 2;
    dlg.WMCommand(3, w, l);
    EXPECT_EQ(w, 11);
    EXPECT_EQ(l, 12);
    dlg.OnWMCommand = [](int32_t, int32_t&, int32_t&) { rt::Raise(9); };
    // Unlike the other relay members, WMCommand lets the handler's error through to the caller.
    EXPECT_THROW(dlg.WMCommand(3, w, l), rt::Error);
}

TEST_F(CdlgHookTest, DialogHookTurnsMessagesIntoCalls) {
    cSHAREDcDlgG layer;
    // Stands in for the notification record that lParam points to; the hook reads the third field
    // as the notification code.
    struct NM {
        int32_t from, id, code;
    };
    NM fileOk{0, 0, -606};
    const auto ok = reinterpret_cast<intptr_t>(&fileOk);
    // Without a target nothing is called and every answer is empty.
    for (int32_t msg : {0x2, 0x4E, 0x110, 0x111, 0x7})
        EXPECT_TRUE(layer.DialogHook(40, msg, 0, msg == 0x4E ? ok : 0).IsEmpty()) << msg;

    cSHAREDcDlg dlg;
    std::vector<QString> calls;
    bool refuse = true;
    dlg.OnConfirmOK = [&](bool& cancel) { cancel = refuse; };
    dlg.OnInitDialog = [&](int32_t) { calls.push_back("init"); };
    dlg.OnDialogClose = [&] { calls.push_back("close"); };
    dlg.OnTypeChange = [&](int32_t) { calls.push_back("type"); };
    dlg.OnFolderChange = [&](int32_t) { calls.push_back("folder"); };
    dlg.OnFileChange = [&](int32_t) { calls.push_back("file"); };
    dlg.OnWMCommand = [&](int32_t, int32_t& w, int32_t&) { calls.push_back("command " + QString::number(w)); };
    layer.HookTarget(&dlg);

    // A ConfirmOK handler that cancels makes the hook answer with an Integer 1 and also store 1 as
    // the dialog's message result, so the dialog stays open.
    rt::Variant r = layer.DialogHook(40, 0x4E, 0, ok);
    EXPECT_EQ(r.VarType(), rt::vbInteger);
    EXPECT_EQ(r.CLng(), 1);
    EXPECT_EQ(win32::GetWindowLongA(40, win32::DWL_MSGRESULT), 1);
    refuse = false;
    // When the handler accepts, the answer is empty and the stored message result goes back to 0.
    EXPECT_TRUE(layer.DialogHook(40, 0x4E, 0, ok).IsEmpty());
    EXPECT_EQ(win32::GetWindowLongA(40, win32::DWL_MSGRESULT), 0);

    // The init message is the only one checked to answer with a non-empty 0 rather than an empty
    // Variant.
    r = layer.DialogHook(40, 0x110, 0, 0);
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_EQ(r.CLng(), 0);
    // Five notification codes produce only the three calls type, folder and file in the expected
    // list, so the other codes are passed over without a call.
    for (int32_t code : {-607, -603, -602, -601, -604}) {
        NM n{0, 0, code};
        layer.DialogHook(40, 0x4E, 0, reinterpret_cast<intptr_t>(&n));
    }
    // wParam 99 reaches the handler as its by-reference w argument, which shows up as "command
    // 99".
    layer.DialogHook(40, 0x111, 99, 0);
    layer.DialogHook(40, 0x2, 0, 0);
    // A message the hook does not handle calls nothing and answers empty.
    EXPECT_TRUE(layer.DialogHook(40, 0x7, 0, 0).IsEmpty());
    EXPECT_EQ(calls, (std::vector<QString>{"init", "type", "folder", "file", "command 99", "close"}));
}

TEST_F(CdlgHookTest, EventsComeFromARealFileDialogWhileItIsOpen) {
    MakeFile("hooked/a.txt");
    MakeFolder("hooked/sub");
    target->Show();
    Place(*target, 100, 100, 800, 600);
    cSHAREDcDlg dlg;
    dlg.InitDir(path("hooked/sub"));
    dlg.Filter("Text|*.txt|All|*.*");
    std::vector<QString> events;
    // A real dialog can send the same notification several times in a row, so only a change of
    // event is recorded.
    auto note = [&](const QString& e) {
        if (events.empty() || events.back() != e) events.push_back(e);
    };
    int32_t l = 0, t = 0, w = 0, h = 0;
    int confirmations = 0;
    dlg.OnInitDialog = [&](int32_t hDlg) {
        note("init");
        // The window routines reach the dialog that the hook's window belongs to.
        dlg.CentreDialog(hDlg, target);
        dlg.GetDialogSize(hDlg, l, t, w, h);
    };
    dlg.OnTypeChange = [&](int32_t) { note("type"); };
    dlg.OnFolderChange = [&](int32_t) { note("folder"); };
    dlg.OnFileChange = [&](int32_t) { note("file"); };
    dlg.OnConfirmOK = [&](bool& cancel) {
        events.push_back("ok");
        cancel = ++confirmations == 1;  // the first OK is refused
    };
    dlg.OnDialogClose = [&] { note("close"); };

    bool openAfterRefusal = false;
    ModalAnswers answers;
    answers.Then([&](QWidget* widget) {
        QFileDialog* d = FileDialog(widget);
        ASSERT_NE(d, nullptr);
        // As a user does: another file type, one folder up, a file of the list, OK twice.
        QTest::keyClick(d->findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);
        d->findChild<QToolButton*>("toParentButton")->click();
        auto* view = d->findChild<QAbstractItemView*>("listView");
        QModelIndex file;
        // The list view fills in after the folder change, so the test polls until a.txt appears
        // before selecting it.
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                if (view->model()->index(r, 0, view->rootIndex()).data().toString() == "a.txt")
                    file = view->model()->index(r, 0, view->rootIndex());
            return file.isValid();
        }));
        view->setCurrentIndex(file);
        QMetaObject::invokeMethod(d, "accept");
        // The first ConfirmOK cancels, so the dialog must still be visible right after this
        // accept.
        openAfterRefusal = d->isVisible();
        // The second accept, queued for later, reaches the second ConfirmOK, which lets the dialog
        // close.
        AcceptLater(d);
    });
    dlg.ShowOpen();
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(dlg.Filename(), path("hooked/a.txt"));
    EXPECT_EQ(events, (std::vector<QString>{"init", "type", "folder", "file", "ok", "ok", "close"}));
    EXPECT_GT(w, 0);
    // Centring over the 800×600 target at (100, 100) puts a dialog of width w at 100 + (800 − w) /
    // 2. For example, w = 400 gives 300.
    EXPECT_EQ(l, 100 + (800 - w) / 2);
    EXPECT_EQ(t, 100 + (600 - h) / 2);
    EXPECT_EQ(dlg.flags() & 0x20, 0);  // the hook is the call layer's own affair

    // A save dialog relays as well; the answer first opens the file's folder, which the
    // hook hears like any change of folder.
    events.clear();
    // Clears the name left by the open dialog, so the save dialog's result comes only from its own
    // answer.
    dlg.Filename("");
    answers.Then(Choose(path("hooked/new.txt")));
    dlg.ShowSave();
    // Choosing a path raises no type or file change, so only init, folder, ok and close appear.
    EXPECT_EQ(events, (std::vector<QString>{"init", "folder", "ok", "close"}));
    EXPECT_EQ(dlg.Filename(), path("hooked/new.txt"));
}

// Only the left edge varies between cases. The top is always 100 + (600 − 300) / 2 = 250, and the
// dialog's width and height must not change.
TEST_F(CdlgHookTest, CentreDialogOverATargetKeepsTheSize) {
    struct Case {
        int targetLeft, targetWidth, dialogWidth, expectedLeft;
    } cases[] = {
        {100, 800, 400, 300},
        {100, 801, 400, 300},  // 401 / 2 cuts to 200
        {100, 300, 401, 50},   // -101 / 2 cuts to -50
    };
    target->Show();
    dialog.Show();
    for (const Case& c : cases) {
        Place(*target, c.targetLeft, 100, c.targetWidth, 600);
        Place(dialog, 0, 0, c.dialogWidth, 300);
        cSHAREDcDlg dlg;
        dlg.CentreDialog(dialog.hWnd(), target);
        const win32::RECT r = RectOf(dialog.hWnd());
        EXPECT_EQ(r.left, c.expectedLeft) << c.targetWidth;
        EXPECT_EQ(r.top, 250);
        EXPECT_EQ(r.right - r.left, c.dialogWidth);
        EXPECT_EQ(r.bottom - r.top, 300);
    }
}

TEST_F(CdlgHookTest, CentreDialogWithoutATargetUsesTheWorkAreaOrTheScreen) {
    dialog.Show();
    Place(dialog, 0, 0, 200, 100);
    win32::RECT area;
    ASSERT_TRUE(win32::SystemParametersInfoA(win32::SPI_GETWORKAREA, 0, &area, 0));
    cSHAREDcDlg dlg;
    // With no target the dialog is centred in the work area, and the logger's current action shows
    // CentreDialog ran.
    dlg.CentreDialog(dialog.hWnd(), nullptr);
    EXPECT_TRUE(modFW::Logging().CurrentAction().contains("CentreDialog"));
    EXPECT_EQ(RectOf(dialog.hWnd()).left, area.left + ((area.right - area.left) - 200) / 2);

    // Makes the work-area query fail, so CentreDialog falls back to the screen size, converted
    // from twips to pixels.
    win32::FailWorkAreaForTests(true);
    Place(dialog, 0, 0, 200, 100);
    dlg.CentreDialog(dialog.hWnd(), nullptr);
    const int screenWidth = static_cast<int>(forms::Screen().Width() / forms::Screen().TwipsPerPixelX());
    EXPECT_EQ(RectOf(dialog.hWnd()).left, (screenWidth - 200) / 2);

    // A target whose right or bottom edge is not past 0 leaves the dialog where it is.
    target->Show();
    // This target spans −500 to −400 on both axes, so neither its right nor its bottom edge is
    // past 0.
    Place(*target, -500, -500, 100, 100);
    Place(dialog, 10, 20, 200, 100);
    dlg.CentreDialog(dialog.hWnd(), target);
    EXPECT_EQ(RectOf(dialog.hWnd()).left, 10);
}

TEST_F(CdlgHookTest, DialogSizeOfTheWindowOrOfTheFileDialogsParent) {
    dialog.Show();
    Place(dialog, 10, 20, 400, 300);
    cSHAREDcDlg dlg;
    int32_t l = -1, t = -1, w = -1, h = -1;
    dlg.GetDialogSize(dialog.hWnd(), l, t, w, h);
    EXPECT_EQ(std::vector<int32_t>({l, t, w, h}), std::vector<int32_t>({10, 20, 400, 300}));
    // 123 is not a window, so all four outputs are set to 0 instead of keeping their −1.
    dlg.GetDialogSize(123, l, t, w, h);  // no window
    EXPECT_EQ(std::vector<int32_t>({l, t, w, h}), std::vector<int32_t>({0, 0, 0, 0}));

    // After a file dialog the hook's window is a child of the dialog window.
    ModalAnswers answers;
    answers.Then(RejectLater);
    dlg.ShowOpen();
    // After ShowOpen the rectangle reported is the parent's, so measuring the picture box yields
    // its form's 10, 20, 400, 300.
    dlg.GetDialogSize(dialog.Picture1.hWnd(), l, t, w, h);
    EXPECT_EQ(std::vector<int32_t>({l, t, w, h}), std::vector<int32_t>({10, 20, 400, 300}));
    // Any other Show call works on the window itself again.
    answers.Then(RejectLater);
    dlg.ShowColor();
    dlg.GetDialogSize(dialog.Picture1.hWnd(), l, t, w, h);
    // After ShowColor the picture box is measured itself again, giving its own width of 100
    // pixels.
    EXPECT_EQ(w, 100);
}

TEST_F(CdlgHookTest, ShowHelpOpensHelpFilesThroughTheDesktop) {
    std::vector<QString> opened;
    win32::SetShellExecuteForTests([&](win32::HWND, const std::optional<QString>&, const QString& file,
                                       const std::optional<QString>&, const std::optional<QString>&, int) {
        opened.push_back(file);
        // The fake reports success to ShellExecute's caller, so no error is raised for the .htm
        // file.
        return intptr_t{42};
    });
    std::vector<std::pair<QString, uintptr_t>> calls;
    win32::ObserveWinHelpForTests([&](win32::HWND, const QString& f, win32::UINT c, uintptr_t data) {
        calls.emplace_back(f + " " + QString::number(c, 16), data);
    });
    cSHAREDcDlg dlg;
    dlg.Helpfile(MakeFile("Help/Index.htm"));
    dlg.HelpCommand(3);
    dlg.HelpContext("42");
    dlg.ShowHelp();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].endsWith("Help/Index.htm"));
    ASSERT_EQ(calls.size(), 1u);
    // One help call is also made alongside opening the file, and its data argument is 0.
    EXPECT_EQ(calls[0].second, 0u);  // the data is always 0

    // These two commands are refused with error 13705 before any help call is made, as the
    // unchanged call count afterwards confirms.
    for (int32_t bad : {0x201, 0x203}) {
        dlg.HelpCommand(bad);
        try {
            dlg.ShowHelp();
            ADD_FAILURE() << bad;
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.Number, 13705);
            EXPECT_EQ(e.Description, "Invalid WinHelp Command Passed to ShowHelp Function.");
            EXPECT_TRUE(e.Source.endsWith(".cSHAREDcDlg"));
        }
    }
    EXPECT_EQ(calls.size(), 1u);  // no help call for those

    // A kind of file the desktop cannot show, and a missing file: the system's error.
    struct Case {
        QString file;
        int number;
    } cases[] = {{MakeFile("Help/Old.hlp"), 1155}, {QString(), 2}};
    for (const Case& c : cases) {
        dlg.Helpfile(c.file);
        dlg.HelpCommand(1);
        try {
            dlg.ShowHelp();
            ADD_FAILURE() << c.number;
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.Number, c.number);
            EXPECT_EQ(e.Description, cSHAREDcDlg::ApiError(c.number));
            EXPECT_FALSE(e.Description.isEmpty());
            EXPECT_TRUE(e.Source.endsWith(".cSHAREDcDlg"));
        }
    }
}

TEST_F(CdlgHookTest, SetHelpPositionHandsAZeroedRecordAndFreesIt) {
    QByteArray seen;
    win32::UINT command = 0;
    win32::ObserveWinHelpForTests([&](win32::HWND, const QString&, win32::UINT c, uintptr_t data) {
        command = c;
        // The record is copied during the callback because its memory is freed once the call
        // returns.
        seen = QByteArray(reinterpret_cast<const char*>(data), 26);
    });
    const size_t blocks = win32::GlobalBlockCount();
    cSHAREDcDlg dlg;
    dlg.SetHelpPosition(10, 20, 500, 600, 1);
    EXPECT_EQ(command, 0x203u);
    // The record is six 32-bit values, the first being its own size of 26, followed by two zero
    // bytes that make up the 26.
    const int32_t expected[] = {26, 10, 20, 500, 600, 1};
    EXPECT_EQ(seen, QByteArray(reinterpret_cast<const char*>(expected), 24) + QByteArray(2, '\0'));
    // The same block count afterwards shows the record's global block was freed after the help
    // call.
    EXPECT_EQ(win32::GlobalBlockCount(), blocks);
}

TEST_F(CdlgHookTest, MemoryOwner) {
    const size_t blocks = win32::GlobalBlockCount();
    {
        cSHAREDcDlgMem m;
        EXPECT_EQ(m.Handle(), 0);
        EXPECT_EQ(m.Pointer(), nullptr);
        EXPECT_EQ(m.Size(), 0);
        // An empty owner cannot lock anything. Unlock, free and release on it then pass without
        // effect.
        EXPECT_FALSE(m.LockMemory());
        m.UnlockMemory();
        m.FreeMemory();
        m.ReleaseDontFreeMemory();
        ASSERT_TRUE(m.AllocateMemory(26, 0x40));
        EXPECT_GE(m.Size(), 26);
        const intptr_t first = m.Handle();
        // A second allocation frees the first block, whose size then reads 0, and leaves only one
        // block counted against the start.
        ASSERT_TRUE(m.AllocateMemory(26, 0x40));  // frees the first
        EXPECT_EQ(win32::GlobalSize(first), 0u);
        void* p = m.Pointer();
        ASSERT_NE(p, nullptr);
        // Pointer locks the block once and keeps returning the same address, which is why a later
        // LockMemory reports false.
        EXPECT_EQ(m.Pointer(), p);
        EXPECT_FALSE(m.LockMemory());  // already locked
        EXPECT_EQ(win32::GlobalBlockCount(), blocks + 1);
    }
    EXPECT_EQ(win32::GlobalBlockCount(), blocks);  // ending frees it

    win32::HGLOBAL kept = 0;
    {
        cSHAREDcDlgMem m;
        m.AllocateMemory(8, 0);
        kept = m.Handle();
        // Giving up ownership clears the handle, so leaving the scope does not free the block.
        m.ReleaseDontFreeMemory();
        EXPECT_EQ(m.Handle(), 0);
    }
    EXPECT_EQ(win32::GlobalSize(kept), 8u);  // given up, not freed
    {
        cSHAREDcDlgMem m;
        m.AllocateMemory(4, 0);
        const intptr_t own = m.Handle();
        // Setting a handle frees the block held so far and adopts the given one. That block is
        // then freed when this owner ends, which brings the count back to its start.
        m.Handle(kept);  // frees its own, owns the kept one
        EXPECT_EQ(win32::GlobalSize(own), 0u);
    }
    EXPECT_EQ(win32::GlobalSize(kept), 0u);
    EXPECT_EQ(win32::GlobalBlockCount(), blocks);
}

}  // namespace
