// Fills the item list pane as a folder listing does and times what the user
// waits for: adding 200,000 and 400,000 rows through the grid port (with the
// event loop run every 1,000 rows, as the progress callback does), a scroll
// to the last row with its repaint, 10,000 appointments through the planner
// port and a repaint of the month view, and the HTML report of all rows.
// Runs offscreen; prints the times, the ratios of 400,000 to 200,000 rows
// (linear work stays near 2) and the memory each row takes.
//
//   list_pane_bench [ROWS]   (ROWS defaults to 200000; twice ROWS is run too)

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "ui/item_grid_view.h"
#include "ui/list_report.h"
#include "ui/list_view.h"
#include "ui/planner_view.h"

namespace {

constexpr int kRounds = 3;
constexpr int kAppointments = 10000;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Resident memory now, in bytes.
long long RssBytes() {
    long long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

GridRow Row(int i) {
    GridRow row;
    row.images[1] = i % 5 == 0 ? 8 : 0;
    if (i % 7 == 0) row.images[2] = 5;
    row.texts[3] = "Sender number " + std::to_string(i % 977);
    row.texts[4] = "Quarterly report & minutes <" + std::to_string(i) + ">";
    row.texts[7] = "Tue 03/04/2008 13:05 PM";
    if (i % 50 == 0) row.texts[8] = " DELETED";
    for (int b = 0; b < 8; ++b) row.key[b] = static_cast<uint8_t>(i >> (8 * (b % 4)));
    return row;
}

PlannerAppointment Appointment(int i) {
    // Spread over 2026 and a little beyond, a few of them several days long.
    const platform::LocalDate start =
        platform::AddDays(platform::MakeLocalDate(2026, 1, 1, 8 + i % 9, (i % 4) * 15, 0), i % 400);
    PlannerAppointment a;
    a.start = start;
    a.end = i % 97 == 0 ? platform::AddDays(start, 3) : start;
    a.end.hour = std::min(23, a.end.hour + 1);
    a.shownOn = start;
    a.text = "Appointment " + std::to_string(i);
    a.colour = 10 + 7000u * static_cast<uint32_t>(i);
    if (a.colour > 0xFFFFFF) a.colour = 30;
    return a;
}

struct Figures {
    double add = 1e300, scroll = 1e300, planner = 1e300, report = 1e300, appointments = 1e300;
    double bytesPerRow = 0;  // what the model's rows take
    double rssPerRow = 0;    // growth of the resident memory while adding (first round)
    long long reportBytes = 0;
};

Figures Measure(int rows, const QString& folder) {
    Figures best;
    for (int round = 0; round < kRounds; ++round) {
        ui::CZorvaneListView pane;
        pane.resize(1200, 700);
        pane.show();
        pane.SetFolder("Calendar", {}, true);
        QApplication::processEvents();
        IItemGrid& grid = *pane.Grid();
        IPlanner& planner = *pane.Planner();

        const long long before = RssBytes();
        auto start = Clock::now();
        for (int i = 0; i < rows; ++i) {
            grid.AddRow(Row(i));
            if (i % 1000 == 999) QApplication::processEvents();
        }
        pane.UpdateItemCount({});
        QApplication::processEvents();
        best.add = std::min(best.add, Ms(start));
        if (round == 0) best.rssPerRow = static_cast<double>(RssBytes() - before) / rows;
        best.bytesPerRow = static_cast<double>(pane.Grid()->Model().MemoryBytes()) / rows;

        start = Clock::now();
        for (int i = 0; i < kAppointments; ++i) planner.AddAppointment(Appointment(i));
        planner.AddAppointment([] {
            PlannerAppointment always;
            always.start = platform::MakeLocalDate(1601, 1, 1, 0, 0, 0);
            always.end = platform::MakeLocalDate(9999, 12, 31, 23, 59, 0);
            always.text = "Forever";
            return always;
        }());
        best.appointments = std::min(best.appointments, Ms(start));

        start = Clock::now();
        pane.Grid()->scrollToBottom();
        pane.Grid()->viewport()->repaint();
        best.scroll = std::min(best.scroll, Ms(start));

        pane.Planner()->SetViewType(ui::PlannerView::kMonth);
        start = Clock::now();
        pane.Planner()->SetDate(QDate(2026, 6, 15));  // repaints at once
        best.planner = std::min(best.planner, Ms(start));

        start = Clock::now();
        const ui::ListReportResult report = ui::WriteGridReport(folder, pane.Grid()->Model());
        best.report = std::min(best.report, Ms(start));
        if (!report.ok) {
            std::fprintf(stderr, "report failed: %s\n", qPrintable(report.error));
            std::exit(1);
        }
        best.reportBytes = QFile(report.path).size();
        QFile::remove(report.path);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());

    const Figures one = Measure(rows, folder);
    const Figures two = Measure(2 * rows, folder);
    std::printf("best of %d rounds; %d appointments plus one from 1601 to 9999\n", kRounds,
                kAppointments);
    std::printf("%-34s %12d %12d %8s\n", "rows", rows, 2 * rows, "ratio");
    auto line = [](const char* what, double a, double b, bool ratio) {
        if (ratio)
            std::printf("%-34s %9.1f ms %9.1f ms %8.2f\n", what, a, b, b / a);
        else
            std::printf("%-34s %9.1f ms %9.1f ms\n", what, a, b);
    };
    line("add rows (grid port, batches)", one.add, two.add, true);
    line("write HTML report", one.report, two.report, true);
    line("scroll to last row + repaint", one.scroll, two.scroll, false);
    line("add appointments (planner port)", one.appointments, two.appointments, false);
    line("month view repaint", one.planner, two.planner, false);
    std::printf("%-34s %9.0f B  %9.0f B\n", "memory per row (model)", one.bytesPerRow,
                two.bytesPerRow);
    std::printf("%-34s %9.0f B  %9.0f B\n", "resident growth per row (round 1)", one.rssPerRow,
                two.rssPerRow);
    std::printf("%-34s %9.1f MiB %8.1f MiB\n", "report size", one.reportBytes / 1048576.0,
                two.reportBytes / 1048576.0);
    std::printf("goals: ratios <= 2.2; scroll and repaint < 50 ms\n");
    return 0;
}
