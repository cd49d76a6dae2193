/*
 * Checks that a window's text controls fit: LayoutProblems walks the window's visible descendants,
 * measures the room each label, button, check box, option button, group box title or line box
 * needs from its font metrics, and compares that with the room the control has and with the
 * window's and parent's bounds. RunLayoutUnderDesktopFonts reruns chosen tests of this same
 * program in child processes, each with a fontconfig file that prefers one family for sans-serif
 * and with a Qt scale factor. It also passes the family in OPAL_DESKTOP_FONT, so
 * DesktopFontProblem in the child can report when the alias did not take effect.
 */
#include "tests/support/layoutcheck.h"

#include "platform/forms/application.h"
#include "tests/support/testsupport.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>

#include <climits>
#include <cstdlib>

namespace testing_support {

namespace {

// Widgets that are parts of another (a combo box's line, a spin box's) are that one's.
bool PartOfAnother(const QWidget* w) {
    // Walks every ancestor, not just the direct parent, so a widget nested at any depth inside a
    // combo box or spin box counts as part of it.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
    return false;
}

// Prefers the object name. An unnamed label or button is named by its quoted text (a button "OK"
// gives "OK" in quotes), and anything else by its class name.
QString Describe(const QWidget* w) {
    QString name = w->objectName();
    if (name.isEmpty()) {
        if (auto* label = qobject_cast<const QLabel*>(w)) name = '"' + label->text() + '"';
        else if (auto* button = qobject_cast<const QAbstractButton*>(w)) name = '"' + button->text() + '"';
        else name = QString::fromLatin1(w->metaObject()->className());
    }
    return name;
}

}  // namespace

QStringList LayoutProblems(QWidget* client, int* checked) {
    QStringList problems;
    int count = 0;
    // findChildren is recursive. isVisibleTo(client) keeps the widgets that would show with the
    // client, even while the client itself is still hidden.
    for (QWidget* w : client->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(client) || PartOfAnother(w)) continue;
        auto* label = qobject_cast<QLabel*>(w);
        auto* push = qobject_cast<QPushButton*>(w);
        auto* option = qobject_cast<QRadioButton*>(w);
        auto* check = qobject_cast<QCheckBox*>(w);
        auto* frame = qobject_cast<QGroupBox*>(w);
        auto* line = qobject_cast<QLineEdit*>(w);
        // Only these six kinds are checked and counted; every other widget is skipped.
        if (!label && !push && !option && !check && !frame && !line) continue;
        ++count;
        const QString name = Describe(w);
        // The control's rectangle in the client's coordinates, to compare with the whole window.
        const QRect inWindow(w->mapTo(client, QPoint(0, 0)), w->size());
        if (!client->rect().contains(inWindow)) problems << name + " lies outside the window";
        if (!w->parentWidget()->rect().contains(w->geometry())) problems << name + " lies outside its container";
        const QFontMetrics metrics = w->fontMetrics();
        QSize need, room = w->size();
        if (label) {
            // An empty or rich-text label is still counted and position-checked, but its size is
            // not, since plain font metrics cannot measure markup.
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
            room = label->contentsRect().size();
            const int flags = Qt::TextShowMnemonic | (label->wordWrap() ? Qt::TextWordWrap : 0);
            // The width is fixed to the room (at least 1 px, so the rectangle is never empty) and
            // the height is unbounded. A wrapping label therefore reports the height of all its
            // lines, and a non-wrapping one its single-line width. TextShowMnemonic measures
            // "&File" without the ampersand.
            need = metrics.boundingRect(QRect(0, 0, std::max(room.width(), 1), INT_MAX), flags, label->text()).size();
        } else if (push) {
            // The caption is cut where it runs under the bevel.
            const int bevel = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
            // The frame width is added on both sides, so with a 2 px frame the caption needs 4 px
            // more each way.
            need = metrics.size(Qt::TextShowMnemonic, push->text()) + QSize(2 * bevel, 2 * bevel);
        } else if (option || check) {
            // The size hint includes the indicator and its spacing as well as the text.
            need = w->sizeHint();
        } else if (frame) {
            // Only the title's width is checked; a height of 0 can never fail.
            need = QSize(metrics.horizontalAdvance(frame->title()), 0);
        } else {
            // A line box clips its line inside its frame.
            const int border = line->hasFrame() ? w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) : 0;
            // Only the height is checked: one line of text plus the frame above and below.
            need = QSize(0, metrics.height() + 2 * border);
        }
        if (need.width() > room.width() || need.height() > room.height())
            problems << QString("%1 needs %2 x %3 px and has %4 x %5")
                            .arg(name)
                            .arg(need.width())
                            .arg(need.height())
                            .arg(room.width())
                            .arg(room.height());
    }
    if (checked) *checked = count;
    return problems;
}

QString DesktopFontProblem() {
    // Empty whenever the variable is unset, so outside a child run this never reports a problem.
    const QString asked = QString::fromLocal8Bit(qgetenv("OPAL_DESKTOP_FONT"));
    if (asked.isEmpty()) return {};
    forms::EnsureApplication();
    // QFontInfo gives the family actually matched, not the one asked for, which is what shows
    // whether the alias applied.
    const QString got = QFontInfo(QApplication::font()).family();
    return got == asked ? QString() : "the desktop font is " + got + ", not " + asked;
}

QStringList RunLayoutUnderDesktopFonts(const QString& filter, QStringList* skipped) {
    forms::EnsureApplication();
    QStringList failures;
    const QStringList installed = QFontDatabase::families();
    // The configuration files live until this function returns, after every child has finished
    // with them.
    QTemporaryDir dir;
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")}) {
        if (!installed.contains(family)) {
            if (skipped) *skipped << family;
            continue;
        }
        // The machine's own configuration, with the family first for sans-serif: what
        // a desktop that sets its interface font gives its programs.
        const QString config = dir.filePath(QString(family).remove(' ') + ".conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            failures << "cannot write " + config;
            continue;
        }
        // Including the system configuration keeps every other font available. The strong binding
        // makes the family win for sans-serif even over other preferences.
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                                  "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                  "<fontconfig>\n"
                                  "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                                  "  <alias binding=\"strong\"><family>sans-serif</family>"
                                  "<prefer><family>%1</family></prefer></alias>\n"
                                  "</fontconfig>\n")
                       .arg(family)
                       .toUtf8());
        file.close();
        // With both families installed this makes four runs: two families, each at two scales.
        for (const char* scale : {"1", "2"}) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("FONTCONFIG_FILE", config);
            env.insert("QT_SCALE_FACTOR", scale);
            env.insert("OPAL_DESKTOP_FONT", family);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // /proc/self/exe resolves to the running test binary, so the child runs the same tests
            // with only the filter changed.
            child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=" + filter});
            const QString run = family + " at scale " + scale;
            // A run that outlasts the guard is killed and reaped before the next run starts.
            if (!child.waitForFinished(kEventGuardMs)) {
                child.kill();
                child.waitForFinished();
                failures << run + ": did not finish";
                continue;
            }
            const QString output = QString::fromLocal8Bit(child.readAll());
            // A crash or a nonzero exit reports the whole merged output. A clean exit with no
            // PASSED line, or with zero tests passed, means the filter matched nothing.
            if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                failures << run + ":\n" + output;
            else if (!output.contains("[  PASSED  ]") || output.contains("[  PASSED  ] 0 tests"))
                failures << run + ": no test ran for " + filter;
        }
    }
    return failures;
}

}  // namespace testing_support
