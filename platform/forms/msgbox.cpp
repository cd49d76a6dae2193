#include "platform/forms/msgbox.h"

#include "platform/forms/application.h"
#include "platform/forms/icon.h"
#include "platform/forms/screen.h"
#include "platform/forms/shutdown.h"
#include "platform/runtime/app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

namespace forms {

namespace {

MsgBoxSeam& Seam() {
    static MsgBoxSeam seam;
    return seam;
}

QMessageBox::StandardButton StandardButtonOf(int answer) {
    switch (answer) {
    case vbOK: return QMessageBox::Ok;
    case vbCancel: return QMessageBox::Cancel;
    case vbAbort: return QMessageBox::Abort;
    case vbRetry: return QMessageBox::Retry;
    case vbIgnore: return QMessageBox::Ignore;
    case vbYes: return QMessageBox::Yes;
    default: return QMessageBox::No;
    }
}

QMessageBox::Icon IconOf(int icon) {
    switch (icon) {
    case vbCritical: return QMessageBox::Critical;
    case vbQuestion: return QMessageBox::Question;
    case vbExclamation: return QMessageBox::Warning;
    case vbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A box with a short prompt ("Invalid Date") is narrower than the window manager needs
// for its title beside the title bar's buttons, and the title shows as "...": the box is
// made as wide as its title in the title bar's bold font, with room for the buttons
// (icon, minimise, maximise, close) and the manager's margins around the title, within
// the screen. Openbox needs about six title-bar heights besides the title.
constexpr int kTitleBarRoom = 6;

void FitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    int wanted = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarRoom * titleBar;
    wanted = std::min(wanted, MonitorOf(&box).workPixels.width() * 9 / 10);
    const QMargins margins = grid->contentsMargins();
    wanted -= margins.left() + margins.right();
    if (wanted <= 0) return;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

int ShowRealBox(const MsgBoxRequest& request) {
    EnsureApplication();
    QMessageBox box(IconOf(request.Icon()), request.Title, request.Prompt);
    box.setTextFormat(Qt::PlainText);
    box.setWindowIcon(ProgramIcon());
    box.setWindowModality(Qt::ApplicationModal);
    if (request.Buttons & (vbSystemModal | vbMsgBoxSetForeground))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int answer : request.Answers()) buttons.emplace_back(box.addButton(StandardButtonOf(answer)), answer);
    for (const auto& [button, answer] : buttons) {
        if (answer == request.DefaultAnswer()) box.setDefaultButton(qobject_cast<QPushButton*>(button));
        if (answer == request.EscapeAnswer()) box.setEscapeButton(button);
    }
    FitTitle(box);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, answer] : buttons)
        if (button == clicked) return answer;
    return request.EscapeAnswer();
}

}  // namespace

std::vector<int> MsgBoxRequest::Answers() const {
    switch (ButtonSet()) {
    case vbOKCancel: return {vbOK, vbCancel};
    case vbAbortRetryIgnore: return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel: return {vbYes, vbNo, vbCancel};
    case vbYesNo: return {vbYes, vbNo};
    case vbRetryCancel: return {vbRetry, vbCancel};
    default: return {vbOK};
    }
}

int MsgBoxRequest::DefaultAnswer() const {
    const std::vector<int> answers = Answers();
    const size_t which = static_cast<size_t>((Buttons >> 8) & 0x3);
    return which < answers.size() ? answers[which] : answers.front();
}

int MsgBoxRequest::EscapeAnswer() const {
    const std::vector<int> answers = Answers();
    if (answers.size() == 1) return answers.front();
    for (int answer : {vbCancel, vbNo, vbAbort})
        if (std::find(answers.begin(), answers.end(), answer) != answers.end()) return answer;
    return answers.front();
}

int MsgBox(const QString& prompt, int buttons, const std::optional<QString>& title) {
    MsgBoxRequest request;
    request.Prompt = prompt;
    request.Buttons = buttons;
    request.Title = title ? *title : rt::App().Title;
    // While the program shuts down nobody is asked: waiting for an answer would hold the
    // shutdown up until the session manager kills the program.
    if (ShutdownRequested()) return request.EscapeAnswer();
    if (Seam()) {
        const MsgBoxSeam seam = Seam();  // the seam may replace itself
        return seam(request);
    }
    return ShowRealBox(request);
}

void SetMsgBoxSeam(MsgBoxSeam seam) { Seam() = std::move(seam); }

}  // namespace forms
