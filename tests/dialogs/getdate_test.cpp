// The date-entry window, driven by key events under two locales.
#include "dialogs/getdate.h"
#include "tests/dialogs/dialogsfixture.h"
#include "tests/support/layoutcheck.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "platform/runtime/app.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/locale.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <deque>

using namespace dialogs_test;

namespace {

using Show = std::function<void(fSHAREDGetDate&)>;

class GetDateTest : public DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        forms::SetModalSeam([this](forms::Form& form) {
            auto& window = static_cast<fSHAREDGetDate&>(form);
            ++shown;
            // The window takes the focus into its first box once it is active. The
            // offscreen platform keeps a hidden window active, where a desktop
            // deactivates it and activates it again when it shows: do what the desktop does.
            QApplication::setActiveWindow(nullptr);
            QApplication::setActiveWindow(window.Window());
            WaitFor([&] { return QApplication::focusWidget() == window.txtfield[0].Widget(); });
            captions.push_back(window.Caption());
            if (shows.empty()) {
                window.cmdAbort.PerformClick();
                return;
            }
            Show next = std::move(shows.front());
            shows.pop_front();
            next(window);
            // A window that a step left open is cancelled, so that no test hangs.
            if (window.IsLoaded() && window.Visible()) window.cmdAbort.PerformClick();
        });
    }
    void TearDown() override {
        rt::SetLocaleForTests("");
        DialogsTest::TearDown();
    }

    void UseLocale(const char* name) {
        if (!rt::SetLocaleForTests(name)) GTEST_SKIP() << name << " is not installed";
    }

    static bool WaitFor(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > testing_support::kEventGuardMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    static QWidget* Focused() { return QApplication::focusWidget(); }
    static void Type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(Focused(), c.toLatin1());
    }
    static void Key(Qt::Key key) { QTest::keyClick(Focused(), key); }
    // Characters as a keyboard layout or an input method types them, outside Latin-1 too
    // (QTest::keyClicks keeps Latin-1 only): the key is the character's code.
    static void TypeAny(const QString& text) {
        for (const uint point : text.toUcs4()) {
            const char32_t c = point;
            QTest::sendKeyEvent(QTest::Click, Focused(), static_cast<Qt::Key>(point), QString::fromUcs4(&c, 1),
                                Qt::NoModifier);
        }
    }

    std::vector<QString> Prompts() const {
        std::vector<QString> prompts;
        for (const auto& b : boxes) prompts.push_back(b.Prompt);
        return prompts;
    }

    std::deque<Show> shows;
    std::vector<QString> captions;
    int shown = 0;
};

// Made at run time: the date arithmetic is not ready during static initialisation.
rt::Date March15() { return rt::DateSerial(2005, 3, 15); }

TEST_F(GetDateTest, MonthFirstLocaleShowsTheDefaultDateAndEnterAcceptsIt) {
    UseLocale("en_US.UTF-8");
    QString first, second, year, order, sep;
    shows.push_back([&](fSHAREDGetDate& w) {
        first = w.txtfield[0].Text();
        second = w.txtfield[1].Text();
        year = w.txtYear.Text();
        order = w.lblFormatString.Caption();
        sep = w.lblSlash[0].Caption() + w.lblSlash[1].Caption();
        Key(Qt::Key_Return);
    });
    cSharedGetDate getDate;
    EXPECT_EQ(getDate.GetDate("When?", rt::Date{March15().serial + 0.75}), March15());  // the time of day is not shown
    EXPECT_EQ(first, "03");
    EXPECT_EQ(second, "15");
    EXPECT_EQ(year, "2005");
    EXPECT_EQ(order, "MM/DD");
    EXPECT_EQ(sep, "//");
    EXPECT_EQ(captions, std::vector<QString>{"When?"});
    EXPECT_TRUE(QString::fromUtf8(readBytes(path("log.txt"))).contains("Using format: MM/DD, Monthfield: 0, Dayfield: 1"));
    EXPECT_TRUE(forms::Forms().empty());  // the window is unloaded again
}

TEST_F(GetDateTest, DayFirstLocaleTypingSeparatorsAndTheCentury) {
    UseLocale("de_DE.UTF-8");
    QString order, sep, padded, yearAfterFirstEnter;
    bool stayedOpen = false;
    shows.push_back([&](fSHAREDGetDate& w) {
        order = w.lblFormatString.Caption();
        sep = w.lblSlash[0].Caption();
        Type("7x.");  // letters are dropped; the separator moves on
        padded = w.txtfield[0].Text();
        EXPECT_EQ(Focused(), w.txtfield[1].Widget());
        Type("4.");
        EXPECT_EQ(Focused(), w.txtYear.Widget());
        Type("99");
        Key(Qt::Key_Return);  // completes the year and waits
        yearAfterFirstEnter = w.txtYear.Text();
        stayedOpen = w.Visible();
        Key(Qt::Key_Return);
    });
    cSharedGetDate getDate;
    EXPECT_EQ(getDate.GetDate("Datum", March15()), rt::DateSerial(1999, 4, 7));
    EXPECT_EQ(order, "DD/MM");
    EXPECT_EQ(sep, ".");
    EXPECT_EQ(padded, "07");
    EXPECT_EQ(yearAfterFirstEnter, "1999");
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(QString::fromUtf8(readBytes(path("log.txt"))).contains("Using format: DD/MM, Monthfield: 1, Dayfield: 0"));
}

// Locales whose short date names the month ("25. des. 2001", "25 ديس, 2001") ask for the
// day first; digits of other scripts never land in the boxes.
TEST_F(GetDateTest, WordMonthLocalesTakeTheDayFirstAndOnlyTheseDigits) {
    for (const char* locale : {"nb_NO.UTF-8", "ar_EG.UTF-8"}) {
        SCOPED_TRACE(locale);
        modFW::ReleaseAll();
        UseLocale(locale);
        QString order, afterOthers, day, month;
        shows.push_back([&](fSHAREDGetDate& w) {
            order = w.lblFormatString.Caption();
            TypeAny(QString::fromUtf8("\uff10\uff14\u0660\u0665"));  // full-width 04, Arabic-Indic 05
            afterOthers = w.txtfield[0].Text() + "|" + w.txtfield[1].Text();
            Type("5.");
            TypeAny(QString::fromUtf8("\u0660\u0664"));
            Type("4.");
            TypeAny(QString::fromUtf8("\uff12\uff10\uff10\uff15"));
            Type("2005");
            day = w.txtfield[0].Text();
            month = w.txtfield[1].Text();
            Key(Qt::Key_Return);
        });
        cSharedGetDate getDate;
        EXPECT_EQ(getDate.GetDate("Dato", March15()), rt::DateSerial(2005, 4, 5));
        EXPECT_EQ(order, "DD/MM");
        EXPECT_EQ(afterOthers, "15|03");  // the default date, untouched
        EXPECT_EQ(day, "05");
        EXPECT_EQ(month, "04");
        EXPECT_TRUE(boxes.empty());  // no "Invalid Date"
    }
}

TEST_F(GetDateTest, EnterCompletesTwoDigitYearsAndRefusesOthers) {
    UseLocale("en_US.UTF-8");
    struct Case {
        QString typed, year;
        bool message;
    };
    for (const Case& c : std::vector<Case>{{"89", "2089", false}, {"90", "1990", false}, {"00", "2000", false},
                                           {"199", "199", true}, {"7", "7", true}}) {
        boxes.clear();
        QString year;
        shows.push_back([&](fSHAREDGetDate& w) {
            w.txtYear.SetFocus();
            Type(c.typed);
            Key(Qt::Key_Return);
            year = w.txtYear.Text();
            EXPECT_TRUE(w.Visible());
            EXPECT_EQ(Focused(), w.txtYear.Widget());
        });
        cSharedGetDate getDate;
        EXPECT_EQ(getDate.GetDate("", March15()).serial, 0.0);
        EXPECT_EQ(year, c.year) << c.typed.toStdString();
        EXPECT_EQ(boxes.size(), c.message ? 1u : 0u) << c.typed.toStdString();
        if (c.message) {
            EXPECT_EQ(boxes[0].Prompt,
                      "Year must be 2 or 4 digits. If you enter 2 digits I will guess at the century.");
        }
    }
    EXPECT_EQ(captions.back(), "Enter the date (MM/DD)");  // no title: the field order
}

TEST_F(GetDateTest, DatesThatDoNotExistAreRefused) {
    UseLocale("en_US.UTF-8");
    // 31 April used to become 1 May; a two-digit year through F10 is no year either.
    struct Case {
        QString month, day, year;
        Qt::Key key;
    };
    for (const Case& c : std::vector<Case>{{"04", "31", "2005", Qt::Key_Return},
                                           {"02", "29", "2005", Qt::Key_F10},
                                           {"02", "30", "2004", Qt::Key_Return},
                                           {"03", "32", "2005", Qt::Key_F10},
                                           {"00", "10", "2005", Qt::Key_F10},
                                           {"03", "10", "89", Qt::Key_F10},
                                           {"03", "10", "0099", Qt::Key_Return}}) {
        boxes.clear();
        QString joined;
        QWidget* focus = nullptr;
        shows.push_back([&](fSHAREDGetDate& w) {
            w.txtfield[0].SetText(c.month);
            w.txtfield[1].SetText(c.day);
            w.txtYear.SetText(c.year);
            w.txtYear.SetFocus();
            Key(c.key);
            joined = w.lblDate.Caption();
            focus = Focused();
            EXPECT_TRUE(w.Visible());
            EXPECT_EQ(focus, w.txtfield[0].Widget());
            Key(Qt::Key_Escape);
        });
        cSharedGetDate getDate;
        EXPECT_EQ(getDate.GetDate("x", March15()).serial, 0.0);
        EXPECT_EQ(Prompts(), std::vector<QString>{"Invalid Date"}) << c.month.toStdString() << "/" << c.day.toStdString();
        EXPECT_EQ(joined, "");
    }
    // A real date through F10 and through OK.
    for (auto accept : std::vector<std::function<void(fSHAREDGetDate&)>>{
             [](fSHAREDGetDate&) { Key(Qt::Key_F10); }, [](fSHAREDGetDate& w) { w.cmdAccept.PerformClick(); }}) {
        shows.push_back([&](fSHAREDGetDate& w) {
            w.txtfield[0].SetText("02");
            w.txtfield[1].SetText("29");
            w.txtYear.SetText("2004");
            accept(w);
        });
        cSharedGetDate getDate;
        EXPECT_EQ(getDate.GetDate("x", March15()), rt::DateSerial(2004, 2, 29));
    }
}

TEST_F(GetDateTest, BoxesMoveBackAndKeepTheMonthInRange) {
    UseLocale("en_US.UTF-8");
    shows.push_back([&](fSHAREDGetDate& w) {
        Type("13");
        Key(Qt::Key_Tab);  // leaving a month of 13 keeps the focus there
        EXPECT_EQ(Focused(), w.txtfield[0].Widget());
        EXPECT_TRUE(boxes.empty());
        Type("5");  // the whole text was selected again
        Key(Qt::Key_Tab);
        EXPECT_EQ(w.txtfield[0].Text(), "05");
        EXPECT_EQ(Focused(), w.txtfield[1].Widget());
        Key(Qt::Key_Backspace);  // clears the selected day
        EXPECT_EQ(w.txtfield[1].Text(), "");
        Key(Qt::Key_Backspace);  // an empty box goes back, the caret at the end
        EXPECT_EQ(Focused(), w.txtfield[0].Widget());
        EXPECT_EQ(w.txtfield[0].SelStart(), 2);
        w.txtYear.SetFocus();
        Key(Qt::Key_Backspace);  // an ordinary Backspace on the selected year
        EXPECT_EQ(w.txtYear.Text(), "");
        EXPECT_EQ(Focused(), w.txtYear.Widget());
        Key(Qt::Key_Backspace);
        EXPECT_EQ(Focused(), w.txtfield[1].Widget());
        Key(Qt::Key_Return);  // the empty day box takes the focus, silently
        EXPECT_EQ(Focused(), w.txtfield[1].Widget());
        EXPECT_TRUE(boxes.empty());
        Key(Qt::Key_F9);
    });
    cSharedGetDate getDate;
    EXPECT_EQ(getDate.GetDate("x", March15()).serial, 0.0);
}

TEST_F(GetDateTest, EveryCancelGivesZero) {
    UseLocale("en_US.UTF-8");
    const std::vector<Show> cancels{[](fSHAREDGetDate&) { Key(Qt::Key_Escape); },
                                    [](fSHAREDGetDate&) { Key(Qt::Key_F9); },
                                    [](fSHAREDGetDate& w) { w.cmdAbort.PerformClick(); },
                                    // A window manager's close is a cancel too.
                                    [](fSHAREDGetDate& w) { w.Window()->close(); }};
    for (const Show& cancel : cancels) {
        shows.push_back(cancel);
        cSharedGetDate getDate;
        EXPECT_EQ(getDate.GetDate("x", March15()).serial, 0.0);
    }
    EXPECT_EQ(shown, 4);
}

TEST_F(GetDateTest, CurrentMonthUpToTheDateShown) {
    UseLocale("en_US.UTF-8");
    fSHAREDGetDate window;
    shows.push_back([&](fSHAREDGetDate& w) {
        w.txtfield[1].SetText("16");
        Key(Qt::Key_Return);
    });
    shows.push_back([&](fSHAREDGetDate& w) {
        EXPECT_EQ(w.txtfield[1].Text(), "16");  // what the user typed stays
        EXPECT_EQ(Focused(), w.txtfield[0].Widget());
        w.txtfield[1].SetText("01");
        Key(Qt::Key_Return);
    });
    EXPECT_EQ(window.GetDateInCurrentMonth("Month", March15()), rt::DateSerial(2005, 3, 1));
    EXPECT_EQ(Prompts(), std::vector<QString>{"The date must be in the current month (up to 15-Mar-2005)"});
    window.Unload();

    // With no default the window shows today, and today is in the current month (the
    // comparison used to be with 30 December 1899).
    boxes.clear();
    fSHAREDGetDate today;
    shows.push_back([&](fSHAREDGetDate&) { Key(Qt::Key_Return); });
    const rt::Date got = today.GetDateInCurrentMonth("Month", rt::Date{});
    EXPECT_EQ(got, rt::Today());
    EXPECT_TRUE(boxes.empty());
    today.Unload();
}

// The buttons take Enter as their own click when they have the focus, as Space does:
// Enter on Cancel cancels (it used to accept the date), Enter on OK accepts without the
// Enter steps (no century guessed).
TEST_F(GetDateTest, EnterOnAFocusedButtonIsThatButtonsClick) {
    UseLocale("en_US.UTF-8");
    struct Case {
        const char* what;
        bool onCancel;
        Qt::Key key;
        QString year;
        double expected;
    };
    const double accepted = rt::DateSerial(2005, 3, 15).serial;
    for (const Case& c : std::vector<Case>{{"Enter on Cancel", true, Qt::Key_Return, "2005", 0.0},
                                           {"the keypad's Enter on Cancel", true, Qt::Key_Enter, "2005", 0.0},
                                           {"Space on Cancel", true, Qt::Key_Space, "2005", 0.0},
                                           {"Enter on OK", false, Qt::Key_Return, "2005", accepted},
                                           {"Space on OK", false, Qt::Key_Space, "2005", accepted}}) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        QWidget* focusedButton = nullptr;
        shows.push_back([&](fSHAREDGetDate& w) {
            forms::CommandButton& button = c.onCancel ? w.cmdAbort : w.cmdAccept;
            button.SetFocus();
            focusedButton = Focused();
            Key(c.key);
            // A window that stays open here would be closed by the fixture's Cancel.
        });
        cSharedGetDate getDate;
        EXPECT_EQ(getDate.GetDate("x", March15()).serial, c.expected);
        EXPECT_NE(focusedButton, nullptr);
        EXPECT_TRUE(boxes.empty());
    }
}

// A log that cannot take the format line (its file's name is held by a folder) still
// leaves the window filled with the date to show.
TEST_F(GetDateTest, ALogThatCannotBeWrittenStillShowsTheDefaultDate) {
    UseLocale("en_US.UTF-8");
    ASSERT_TRUE(QDir().mkpath(path("log.txt")));
    QString first, second, year, order;
    shows.push_back([&](fSHAREDGetDate& w) {
        first = w.txtfield[0].Text();
        second = w.txtfield[1].Text();
        year = w.txtYear.Text();
        order = w.lblFormatString.Caption();
        Key(Qt::Key_Return);
    });
    cSharedGetDate getDate;
    EXPECT_EQ(getDate.GetDate("When?", March15()), March15());
    EXPECT_EQ(first + "/" + second + "/" + year, "03/15/2005");
    EXPECT_EQ(order, "MM/DD");
    EXPECT_EQ(modFW::Logging().CurrentAction(), "Using format: MM/DD, Monthfield: 0, Dayfield: 1");
}

// The "Invalid Date" box, shown for real: its prompt is short, yet the box is wide
// enough for its title beside what a window manager puts in the title bar (its
// buttons, its margins), where it used to show the title as "...".
TEST_F(GetDateTest, TheInvalidDateBoxIsWideEnoughForItsTitle) {
    UseLocale("en_US.UTF-8");
    forms::SetMsgBoxSeam({});
    QString prompt, title;
    int width = 0, needed = 0;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        prompt = box->text();
        title = box->windowTitle();
        width = box->frameGeometry().width();
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        const int titleBar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
        needed = QFontMetrics(font).horizontalAdvance(title) + 6 * titleBar;
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    shows.push_back([&](fSHAREDGetDate& w) {
        w.txtfield[1].SetText("32");
        Key(Qt::Key_F10);  // the window stays open; the fixture cancels it
    });
    cSharedGetDate getDate;
    EXPECT_EQ(getDate.GetDate("x", March15()).serial, 0.0);
    answer.stop();
    EXPECT_EQ(prompt, "Invalid Date");
    EXPECT_EQ(title, rt::App().Title);
    EXPECT_GE(width, needed);
}

// A shutdown (SIGTERM) while the real window is open closes it: no date was confirmed,
// so the call gives 0 and the window counts as cancelled, in the month check as well.
TEST_F(GetDateTest, ASignalWhileTheWindowIsOpenIsACancel) {
    for (bool inCurrentMonth : {false, true}) {
        SCOPED_TRACE(inCurrentMonth ? "GetDateInCurrentMonth" : "GetDate");
        forms::SetModalSeam({});  // the window's own loop
        forms::InstallTerminationHandlers();
        bool wasOpen = false;
        QTimer signal;
        signal.setInterval(10);
        QObject::connect(&signal, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == QLatin1String("When?")) {
                    wasOpen = true;
                    signal.stop();
                    std::raise(SIGTERM);
                }
        });
        signal.start();
        rt::Date got{};
        bool cancelled = false;
        if (inCurrentMonth) {
            fSHAREDGetDate window;
            got = window.GetDateInCurrentMonth("When?", March15());
            cancelled = window.Cancelled;
            window.Unload();
        } else {
            cSharedGetDate getDate;
            got = getDate.GetDate("When?", March15());
            cancelled = got.serial == 0.0;
        }
        signal.stop();
        forms::RemoveTerminationHandlers();
        EXPECT_TRUE(wasOpen);
        EXPECT_EQ(got.serial, 0.0);
        EXPECT_TRUE(cancelled);
    }
}

// In this desktop's font every text of the window can be read whole and every control
// lies inside it; in the fonts of real desktops at scale 1 and 2 too.
TEST_F(GetDateTest, EveryCaptionFitsAndEveryControlLiesInsideTheWindow) {
    const QString font = testing_support::DesktopFontProblem();
    ASSERT_TRUE(font.isEmpty()) << font.toStdString();
    UseLocale("en_US.UTF-8");
    QStringList problems;
    int checked = 0;
    shows.push_back([&](fSHAREDGetDate& w) { problems = testing_support::LayoutProblems(w.ClientWidget(), &checked); });
    cSharedGetDate getDate;
    getDate.GetDate("When?", March15());
    EXPECT_EQ(checked, 8);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

TEST_F(GetDateTest, TheLayoutHoldsInTheFontsAndScalesOfRealDesktops) {
    QStringList missing;
    const QStringList failures = testing_support::RunLayoutUnderDesktopFonts(
        "GetDateTest.EveryCaptionFitsAndEveryControlLiesInsideTheWindow", &missing);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed here: " << missing.join(", ").toStdString();
}

}  // namespace
