#include "core/delay.h"
#include "core/modfw.h"
#include "platform/forms/application.h"
#include "platform/forms/screen.h"
#include "platform/forms/shutdown.h"
#include "platform/runtime/app.h"
#include "platform/win32/system.h"
#include "tests/support/testsupport.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Counts the pumps, and answers "is input waiting" with a chosen value while recording
// when it was asked.
class DelayTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // The toolkit installs its own input source when it starts; start it first so
        // that ours stays and theirs comes back afterwards.
        forms::EnsureApplication();
        savedSource_ = win32::InputStateSource();
        hook_ = forms::AddPumpHook([this] { ++pumps_; });
        installInputSource();
        // The pump schedule reads a clock that only the test moves, later in each test
        // than any schedule an earlier one left behind.
        static double base = 0;
        clock_ = base += 1000;
        delay_detail::SetClockForTests([this] { return clock_; });
    }
    void TearDown() override {
        delay_detail::SetClockForTests({});
        forms::RemovePumpHook(hook_);
        win32::SetInputStateSource(savedSource_);
        ProgramFolderTest::TearDown();
    }

    void installInputSource() {
        win32::SetInputStateSource([this] {
            asks_.push_back(msSince(start_));
            return inputWaiting_;
        });
    }
    void restart() {
        pumps_ = 0;
        asks_.clear();
        start_ = Clock::now();
    }

    int pumps_ = 0;
    double clock_ = 0;  // seconds, what the pump schedule reads
    bool inputWaiting_ = false;
    std::vector<long long> asks_;   // ms after restart() at which input was asked for
    Clock::time_point start_ = Clock::now();

private:
    int hook_ = 0;
    std::function<bool()> savedSource_;
};

TEST_F(DelayTest, RegularDoEventsPumpsOncePerQuarterSecondPerInstance) {
    cSHAREDDelay one, two;
    restart();
    one.RegularDoEvents();
    one.RegularDoEvents();
    EXPECT_EQ(pumps_, 1);
    two.RegularDoEvents();
    EXPECT_EQ(pumps_, 2) << "each instance keeps its own schedule";
    // A quarter second after the pump is not yet past it.
    clock_ += 0.25;
    one.RegularDoEvents();
    EXPECT_EQ(pumps_, 2);
    clock_ += 0.001;
    one.RegularDoEvents();
    EXPECT_EQ(pumps_, 3);
    two.RegularDoEvents();
    EXPECT_EQ(pumps_, 4);
}

TEST_F(DelayTest, RegularDoEventsKeepsPumpingUnderSteadyCalls) {
    cSHAREDDelay delay;
    restart();
    // A call every 5 ms for 0.9 s: a pump at the start, then one at the first call after
    // each quarter second from the last pump (0.255 s, 0.51 s and 0.765 s).
    for (int ms = 0; ms < 900; ms += 5) {
        delay.RegularDoEvents();
        clock_ += 0.005;
    }
    EXPECT_EQ(pumps_, 4);
}

TEST_F(DelayTest, PumpingHelpersPumpAsTheirNamesSay) {
    cSHAREDDelay delay;
    restart();
    delay.DoEventss();
    delay.DoEventss();
    EXPECT_EQ(pumps_, 2);
    restart();
    inputWaiting_ = false;
    delay.newDoEvents();
    EXPECT_EQ(pumps_, 0);
    inputWaiting_ = true;
    delay.newDoEvents();
    EXPECT_EQ(pumps_, 1);
}

// A pause over a second sleeps in 500 ms slices over its whole seconds, each followed by
// a look at the input (a pump only when input waits); the fraction, and any pause of a
// second or less, is one sleep without a look.
TEST_F(DelayTest, DelayAndSleepSliceTheirPauses) {
    struct Case {
        const char* what;
        std::function<void(cSHAREDDelay&)> pause;
        bool input;
        size_t looks;
        int pumps;
        long long atLeastMs;
    } cases[] = {
        {"Delay 0.2", [](cSHAREDDelay& d) { d.Delay(0.2f); }, true, 0, 0, 200},
        {"Delay 1", [](cSHAREDDelay& d) { d.Delay(1.0f); }, true, 0, 0, 1000},
        {"Delay 1.5", [](cSHAREDDelay& d) { d.Delay(1.5f); }, true, 2, 2, 1500},
        {"Delay 2", [](cSHAREDDelay& d) { d.Delay(2.0f); }, true, 4, 4, 2000},
        {"Sleep 1000", [](cSHAREDDelay& d) { d.Sleep(1000); }, true, 0, 0, 1000},
        {"Sleep 1001", [](cSHAREDDelay& d) { d.Sleep(1001); }, false, 2, 0, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cSHAREDDelay delay;
        inputWaiting_ = c.input;
        restart();
        c.pause(delay);
        const long long took = msSince(start_);
        EXPECT_EQ(asks_.size(), c.looks);
        EXPECT_EQ(pumps_, c.pumps);
        EXPECT_GE(took, c.atLeastMs);
        for (size_t k = 0; k < asks_.size(); ++k) EXPECT_GE(asks_[k], 500 * static_cast<long long>(k + 1));
    }
}

TEST_F(DelayTest, NegativePausesAreNone) {
    cSHAREDDelay delay;
    inputWaiting_ = true;
    restart();
    delay.Delay(-3.0f);
    delay.Sleep(-5000);
    delay.MsgWait(-100);
    // Well short of the three seconds the first would take as a positive pause, however
    // busy the machine.
    EXPECT_LT(msSince(start_), 2500);
    EXPECT_EQ(pumps_, 0);
}

TEST_F(DelayTest, ASignalEndsALongPauseAtItsNextSlice) {
    // The signal comes during the pause's first pump; the shutdown waits for the pause.
    forms::InstallTerminationHandlers();
    inputWaiting_ = true;
    bool raised = false;
    const int hook = forms::AddPumpHook([&] {
        if (!raised) std::raise(SIGTERM);
        raised = true;
    });
    cSHAREDDelay delay;
    restart();
    delay.Delay(60.0f);  // a minute: only a pause that missed the signal gets near it
    const long long took = msSince(start_);
    forms::RemovePumpHook(hook);
    forms::RemoveTerminationHandlers();
    EXPECT_TRUE(raised);
    EXPECT_GE(took, 500) << "the slice under way ends first";
    EXPECT_LT(took, testing_support::kWellBeforeAMinuteMs);
}

TEST_F(DelayTest, MsgWaitWaitsItsTimeAndLetsInputThrough) {
    // The tick count has whole milliseconds: allow one for where the wait began within one.
    cSHAREDDelay delay;
    inputWaiting_ = false;
    restart();
    delay.MsgWait(60);
    EXPECT_GE(msSince(start_), 59);
    EXPECT_EQ(pumps_, 0);

    inputWaiting_ = true;
    restart();
    delay.MsgWait(60);
    EXPECT_GE(msSince(start_), 59);
    EXPECT_GE(pumps_, 1);
}

TEST_F(DelayTest, TickDifferencesSurviveTheWrapOfTheCounter) {
    struct Case {
        uint32_t start, now, expected;
    } cases[] = {
        {100u, 250u, 150u},
        {0x7FFFFFF0u, 0x80000010u, 0x20u},  // past the signed 32-bit boundary
        {0xFFFFFFF0u, 0x00000010u, 0x20u},  // past the end of the counter
    };
    for (const Case& c : cases) EXPECT_EQ(delay_detail::TicksBetween(c.start, c.now), c.expected);
}

TEST_F(DelayTest, AppVersionIsMajorMinorRevisionWithoutLeadingZeros) {
    const rt::AppInfo saved = rt::App();
    struct Case {
        int major, minor, revision;
        QString expected;
    } cases[] = {{2, 10, 5, "2.10.5"}, {1, 0, 13, "1.0.13"}, {0, 0, 0, "0.0.0"}};
    for (const Case& c : cases) {
        rt::App().Major = c.major;
        rt::App().Minor = c.minor;
        rt::App().Revision = c.revision;
        EXPECT_EQ(modFW::Subs().AppVersion(), c.expected);
    }
    rt::App() = saved;
    EXPECT_FALSE(modFW::Subs().InIDE());
}

TEST_F(DelayTest, PointerChangesSetThePointerAndPumpOnTheirOwnSchedule) {
    cSHAREDSubs subs;
    struct Case {
        void (cSHAREDSubs::*change)();
        int pointer;
    } cases[] = {
        {&cSHAREDSubs::BusyMouse, forms::vbHourglass},
        {&cSHAREDSubs::BusyBGmouse, forms::vbArrowHourglass},
        {&cSHAREDSubs::BackgroundMouse, forms::vbArrowHourglass},
        {&cSHAREDSubs::NormalMouse, forms::vbDefault},
    };
    restart();
    for (const Case& c : cases) {
        (subs.*c.change)();
        EXPECT_EQ(forms::Screen().MousePointer(), c.pointer);
    }
    // Four changes at one moment: the first pumps, the rest wait their turn.
    EXPECT_EQ(pumps_, 1);
    // The program-wide pump keeps a schedule of its own.
    modFW::Delay().RegularDoEvents();
    EXPECT_EQ(pumps_, 2);
    clock_ += 0.3;
    subs.NormalMouse();
    EXPECT_EQ(pumps_, 3) << "once its quarter second has passed";
}

}  // namespace
