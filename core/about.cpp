/*
 * Builds the about box. The constructor binds the Exit button and the link label to their
 * handlers, Design places and styles the controls, and Form_Load fills the caption and version
 * line from the running program's details. Clicking the link opens the maker's WhyFree page, with
 * the executable's name as the query.
 */
#include "core/about.h"

#include "core/makersettings.h"
#include "core/modfw.h"
#include "core/www.h"
#include "platform/runtime/app.h"

#include <QFontDatabase>

namespace {
// The link was drawn in a font this desktop does not have: its own sans font stands
// in, at the same size.
constexpr double kLinkPoints = 7.8;
}  // namespace

fSHAREDAbout::fSHAREDAbout() : Form(QStringLiteral("fSHAREDAbout")) {
    cmdExit.OnClick = [this] { cmdExit_Click(); };
    Label5.OnClick = [this] { Label5_Click(); };
}

void fSHAREDAbout::Design() {
    SetCaption(QStringLiteral("Fernwick Software"));
    SetBorderStyle(forms::vbFixedSingle);
    SetMinButton(false);
    SetMaxButton(false);
    SetStartUpPosition(forms::vbStartUpScreen);
    SetIcon(forms::ProgramIcon());
    SetClientSize(7752, 5880);

    Frame1.Move(96, 0, 7584, 444);
    Frame1.SetCaption(QString());
    lblversion.Move(156, 156, 7332, 240);
    lblversion.SetAlignment(forms::vbCenter);

    Frame2.Move(96, 528, 7536, 1932);
    Frame2.SetCaption(QString());
    Label5.Move(5328, 192, 2124, 252);
    Label5.SetCaption(QStringLiteral("Why is this software free?"));
    Label5.SetForeColor(forms::vbBlue);
    Label5.SetFontName(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    Label5.SetFontSize(kLinkPoints);
    Label5.SetFontUnderline(true);
    Label5.SetAlignment(forms::vbCenter);

    cmdExit.Move(6336, 5376, 1170, 384);
    cmdExit.SetCaption(QStringLiteral("Exit"));
}

void fSHAREDAbout::Form_Load() {
    const rt::AppInfo& app = rt::App();
    SetCaption(QStringLiteral("About ") + app.Title);
    // With Title "Tool", version 2.0.15 and description "Helper", the line reads "Tool version:
    // 2.0.15 (Helper)"; an empty description drops the parenthesis.
    QString line = app.Title + QStringLiteral(" version: ") + QString::number(app.Major) + QStringLiteral(".") +
                   QString::number(app.Minor) + QStringLiteral(".") + QString::number(app.Revision);
    if (!app.FileDescription.isEmpty()) line += QStringLiteral(" (") + app.FileDescription + QStringLiteral(")");
    lblversion.SetCaption(line);
}

void fSHAREDAbout::cmdExit_Click() { Unload(); }

void fSHAREDAbout::Label5_Click() {
    // The executable name is appended after "?" as it is, so it forms the whole query string.
    modFW::WWW().WebSiteVisit(hWnd(), makersettings::MakerHost() + QStringLiteral("/WhyFree.html?") + rt::App().EXEName);
}
