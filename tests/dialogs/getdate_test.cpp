// The date-entry window, driven by key events under two locales.
#include "dialogs/getdate.h"
#include "tests/dialogs/dialogsfixture.h"

#include "platform/runtime/datetime.h"
#include "platform/runtime/locale.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>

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
            if (clock.elapsed() > 2000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    static QWidget* Focused() { return QApplication::focusWidget(); }
    static void Type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(Focused(), c.toLatin1());
    }
    static void Key(Qt::Key key) { QTest::keyClick(Focused(), key); }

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
        if (c.message)
            EXPECT_EQ(boxes[0].Prompt,
                      "Year must be 2 or 4 digits. If you enter 2 digits I will guess at the century.");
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

}  // namespace
