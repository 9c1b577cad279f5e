#pragma once
// The thread sanitizer's reports of a program the tests ran: read from its log files, each named by
// the function of our code nearest to every access, so the same race seen a hundred times counts as
// one pair.

#include <string>
#include <vector>

// True in a build with -DVX_TSAN=ON (the programs beside the tests are instrumented too).
bool BuiltWithTsan();

// TSAN_OPTIONS for a program the test starts: the options this test was given, the project's
// suppressions, every report written to `logPath`.PID and none ending the program or changing its
// exit status, so that a test can tell a program's own fault from the races it reports.
std::string TsanOptionsForChild(const std::string& logPath);

struct TsanReport {
    std::string kind;  // "data race", "lock-order-inversion (potential deadlock)", ...
    // For each of the first two stacks (the two accesses of a race): the first frame in our source
    // tree as "Function file:line", else the top frame as printed; at most two.
    std::vector<std::string> where;
    // The pair as one line: the kind and the functions without their arguments, in sorted order.
    std::string Pair() const;
};

// The reports in the text of one or more log files; frames in `sourceDir` are ours.
std::vector<TsanReport> ParseTsanReports(const std::string& text, const std::string& sourceDir);
// The text of every file `logPath`.* (the sanitizer adds the process id).
std::string ReadTsanLogs(const std::string& logPath);
// One line per pair, the most frequent first: "  COUNT x KIND: A <-> B" and one example's places.
std::string SummariseTsanReports(const std::vector<TsanReport>& reports);
