#include "online/proxysetup.h"

#include "core/help.h"
#include "core/modfw.h"
#include "core/settings.h"
#include "core/trap.h"
#include "online/onlinefw.h"
#include "online/scrambler.h"
#include "platform/runtime/error.h"
#include "platform/runtime/variant.h"

#include <QFontDatabase>
#include <exception>
#include <optional>

namespace proxy_setup {
const QString kUnstorablePassword =
    QStringLiteral("The password holds a character that cannot be stored. Please choose another password.");
}

namespace {
const QString kModule = QStringLiteral("frmProxySetup");
constexpr double kHelpPoints = 7.8;  // drawn in a font this desktop lacks: its sans stands in
}  // namespace

fSHAREDProxy::fSHAREDProxy() : Form(QStringLiteral("fSHAREDProxy")) {
    cmdCancel.OnClick = [this] { cmdCancel_Click(); };
    cmdHelp.OnClick = [this] { cmdHelp_Click(); };
    cmdOK.OnClick = [this] { cmdOK_Click(); };
    optDefault.OnClick = [this] { optDefault_Click(); };
    optNamed.OnClick = [this] { optNamed_Click(); };
    optNoProxy.OnClick = [this] { optNoProxy_Click(); };
}

void fSHAREDProxy::Design() {
    SetCaption(QStringLiteral("Proxy Setup"));
    SetBorderStyle(forms::vbFixedSingle);
    SetMinButton(false);
    SetMaxButton(false);
    SetStartUpPosition(forms::vbStartUpScreen);
    SetIcon(forms::ProgramIcon());
    // Laid out for the fonts of a Linux desktop, which run wider than the ones the
    // dialog was first drawn for: the captions of the labels and options are given
    // the room their text takes, the options stand one below the other (side by side
    // they would not fit the width), and the inner area holds the row of buttons under
    // a title bar of any height. The width is the outer 4488 twips less thin borders.
    SetClientSize(4440, 5160);

    Frame1.Move(240, 480, 4035, 2835);
    Frame1.SetCaption(QStringLiteral("Proxy Settings"));
    Frame1.SetVisible(false);
    struct Row {
        forms::Label& label;
        const char* caption;
        double top;
        forms::TextBox& box;
        double boxTop;
    };
    const Row rows[] = {
        {Label1, "Server:", 420, txtServer, 360},
        {Label2, "Port:", 900, txtPort, 840},
        {Label4, "User:", 1380, txtUser, 1320},
        {Label3, "Password:", 1860, txtPassword, 1800},
        {Label5, "Enter Again:", 2340, txtPassword2, 2280},
    };
    for (const Row& row : rows) {
        row.label.Move(120, row.top, 1260, 285);
        row.label.SetCaption(QString::fromLatin1(row.caption));
        row.label.SetAlignment(forms::vbRightJustify);
        row.box.Move(1440, row.boxTop, 1875, 375);
    }
    txtPassword.SetPasswordChar(QStringLiteral("*"));
    txtPassword2.SetPasswordChar(QStringLiteral("*"));

    optNoProxy.Move(300, 3420, 3840, 300);
    optNoProxy.SetCaption(QStringLiteral("No Proxy"));
    optNoProxy.SetToolTipText(QStringLiteral("Switches off the proxy"));
    optNoProxy.SetValue(true);
    optDefault.Move(300, 3720, 3840, 300);
    optDefault.SetCaption(QStringLiteral("System Default Proxy"));
    optDefault.SetToolTipText(QStringLiteral("Uses the system's proxy settings"));
    optNamed.Move(300, 4020, 3840, 300);
    optNamed.SetCaption(QStringLiteral("Manual Settings"));
    optNamed.SetToolTipText(QStringLiteral("Allows you to specify proxy settings manually"));

    cmdCancel.Move(300, 4500, 1125, 495);
    cmdCancel.SetCaption(QStringLiteral("Cancel"));
    cmdHelp.Move(1800, 4500, 855, 495);
    cmdHelp.SetCaption(QStringLiteral("Help"));
    cmdHelp.SetFontName(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    cmdHelp.SetFontSize(kHelpPoints);
    cmdHelp.SetFontBold(true);
    cmdOK.Move(3015, 4500, 1215, 495);
    cmdOK.SetCaption(QStringLiteral("OK"));
}

void fSHAREDProxy::Form_Load() {
    const QString proc = QStringLiteral("Form_Load");
    cSHAREDSettings& settings = modFW::Settings();
    int16_t type = 0;  // a value that does not convert counts as 0
    TrapStep(proc, kModule, [&] { type = settings.sGet(QStringLiteral("ProxyType"), rt::Variant::Integer(1)).CInt(); });
    TrapStep(proc, kModule, [&] {
        switch (type) {
        case 1: optNoProxy.SetValue(true); break;
        case 0: optDefault.SetValue(true); break;
        case 2: optNamed.SetValue(true); break;
        default: break;
        }
    });
    auto text = [&](const char* key) { return settings.sGet(QString::fromLatin1(key), QString()).CStr(); };
    TrapStep(proc, kModule, [&] { txtPort.SetText(text("ProxyPort")); });
    TrapStep(proc, kModule, [&] { txtServer.SetText(text("ProxyServer")); });
    TrapStep(proc, kModule, [&] { txtUser.SetText(text("ProxyUser")); });
    TrapStep(proc, kModule, [&] { txtPassword.SetText(modFW::Decrypt().Decrypt(text("ProxyPwd"))); });
    TrapStep(proc, kModule, [&] { txtPassword2.SetText(modFW::Decrypt().Decrypt(text("ProxyPwd"))); });
}

void fSHAREDProxy::cmdCancel_Click() {
    Hide();
    forms::DoEvents();
}

void fSHAREDProxy::cmdHelp_Click() { modFW::Help().ShowHelp(hWnd(), QString()); }

void fSHAREDProxy::cmdOK_Click() {
    const QString proc = QStringLiteral("cmdOK_Click");
    bool same = false;
    TrapStep(proc, kModule, [&] { same = txtPassword.Text() == txtPassword2.Text(); });
    if (!same) {
        TrapStep(proc, kModule, [&] { forms::MsgBox(QStringLiteral("Your passwords don't match.  Please retype them."), forms::vbOKOnly); });
        return;
    }
    // The password is scrambled before anything is stored: one that cannot be stored
    // as typed leaves every key as it was and the dialog open.
    std::optional<QString> scrambled;
    try {
        scrambled = modFW::Encrypt().Encrypt(txtPassword.Text());
    } catch (...) {
        TrapStep(proc, kModule, [&] { forms::MsgBox(proxy_setup::kUnstorablePassword, forms::vbOKOnly); });
        return;
    }
    cSHAREDSettings& settings = modFW::Settings();
    TrapStep(proc, kModule, [&] { settings.sSet(QStringLiteral("ProxyServer"), txtServer.Text()); });
    TrapStep(proc, kModule, [&] { settings.sSet(QStringLiteral("ProxyPort"), txtPort.Text()); });
    TrapStep(proc, kModule, [&] { settings.sSet(QStringLiteral("ProxyUser"), txtUser.Text()); });
    TrapStep(proc, kModule, [&] { settings.sSet(QStringLiteral("ProxyPwd"), *scrambled); });
    TrapStep(proc, kModule, [&] {
        const int32_t type = optDefault.Value() ? 0 : optNamed.Value() ? 2 : 1;
        settings.sSet(QStringLiteral("ProxyType"), rt::Variant::Long(type));
    });
    TrapStep(proc, kModule, [&] { Hide(); });
    TrapStep(proc, kModule, [] { forms::DoEvents(); });
}

void fSHAREDProxy::optDefault_Click() { Frame1.SetVisible(false); }
void fSHAREDProxy::optNamed_Click() { Frame1.SetVisible(true); }
void fSHAREDProxy::optNoProxy_Click() { Frame1.SetVisible(false); }
