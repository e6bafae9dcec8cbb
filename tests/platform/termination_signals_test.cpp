#include "platform/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each case runs in a process of its own (a death test: the handlers and
// the exit handler are the process's for good).
struct SignalCase {
    const char* name;
    std::vector<int> ignoredAtStart;  // as nohup or a shell's background job leave them
    void (*run)();                    // after the handlers are installed; then exit(0)
    int exitCode;                     // -1: killed
    int killedBy;                     // the signal that kills it, when exitCode is -1
};

[[maybe_unused]] void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminationSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignals, EndTheProcessWithTheCaughtSignalsStatusAndLeaveIgnoredOnesIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SignalCase& c = GetParam();
    auto body = [&] {
        for (const int signalNumber : c.ignoredAtStart) ::signal(signalNumber, SIG_IGN);
        if (!platform::CatchFirstTerminationSignal()) ::_exit(99);
        c.run();
        std::exit(0);
    };
    if (c.exitCode >= 0) {
        EXPECT_EXIT(body(), ::testing::ExitedWithCode(c.exitCode), "");
    } else {
        EXPECT_EXIT(body(), ::testing::KilledBySignal(c.killedBy), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminationSignals,
    ::testing::Values(SignalCase{"NoSignal", {}, [] {}, 0, 0},
                      SignalCase{"NoSignalKeepsTheExitStatus", {}, [] { std::exit(3); }, 3, 0},
                      SignalCase{
                          "CaughtDuringTheWork", {}, [] { ::raise(SIGTERM); }, 128 + SIGTERM, 0},
                      SignalCase{"CaughtWhateverTheStatus",
                                 {},
                                 [] {
                                     ::raise(SIGHUP);
                                     std::exit(1);
                                 },
                                 128 + SIGHUP,
                                 0},
                      // An exit handler registered later (a removal of temporary folders)
                      // runs before the status is settled.
                      SignalCase{"CaughtDuringAnExitHandler",
                                 {},
                                 [] { std::atexit([] { ::raise(SIGINT); }); },
                                 128 + SIGINT,
                                 0},
                      // The signal that was ignored at start changes nothing; the others
                      // are still caught.
                      SignalCase{"IgnoredInterrupt", {SIGINT}, [] { ::raise(SIGINT); }, 0, 0},
                      SignalCase{"IgnoredHangUp", {SIGHUP}, [] { ::raise(SIGHUP); }, 0, 0},
                      SignalCase{"TermAfterAnIgnoredInterrupt",
                                 {SIGINT},
                                 [] {
                                     ::raise(SIGINT);
                                     ::raise(SIGTERM);
                                 },
                                 128 + SIGTERM,
                                 0},
                      // After the first signal a second one ends the process at once,
                      // while an ignored one is still ignored.
                      SignalCase{"SecondSignalEndsAtOnce",
                                 {},
                                 [] {
                                     ::raise(SIGTERM);
                                     ::raise(SIGINT);
                                 },
                                 -1,
                                 SIGINT},
                      SignalCase{"IgnoredStaysIgnoredAfterTheFirst",
                                 {SIGINT},
                                 [] {
                                     ::raise(SIGTERM);
                                     ::raise(SIGINT);
                                     ::raise(SIGHUP);
                                 },
                                 -1,
                                 SIGHUP}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
