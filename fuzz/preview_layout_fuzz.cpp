// What the preview host shows of a body file, laid out whole and painted
// with its pictures: HTML after the limits and the budget, RTF after its
// conversion, plain text in steps. Byte 0 chooses how the body comes (an
// HTML, MIME HTML, RTF or text part file). Each input has a budget of time
// and of memory; an input past it fails as a crash does.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextEdit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "ui/plain_body_view.h"
#include "ui/preview_host.h"

namespace {

constexpr qint64 kBudgetMs = 10000;
constexpr long kBudgetKb = 1200L << 10;  // resident memory one input may add

// The application and the host live until the process ends and are never
// destroyed: libFuzzer ends the run with exit(), and Qt's own global state is
// torn down in no fixed order against function statics, so an application
// destroyed by the exit handlers can meet a thread storage or an input device
// already gone.
QApplication& App() {
    static int argc = 1;
    static char name[] = "preview_layout_fuzz";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* const app = new QApplication(argc, argv);
    return *app;
}

void LayOutWhole(QAbstractScrollArea* view) {
    if (auto* rich = qobject_cast<QTextEdit*>(view))
        (void)rich->document()->documentLayout()->documentSize();
    (void)view->grab();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    (void)view->grab();
}

// Starts a new high-water mark of resident memory at what the process holds
// now, so that the peak measured is this input's and not one left by an
// earlier input; false where the kernel does not allow it.
bool ResetPeakMemory() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
long StatusKb(const char* field) {
    long kb = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
                kb = std::strtol(line + n + 1, nullptr, 10);
                break;
            }
        std::fclose(f);
    }
    return kb;
}

void Fail(const char* what, long long value) {
    std::fprintf(stderr, "over the budget: %s %lld\n", what, value);
    std::abort();
}

}  // namespace

// Fontconfig keeps its caches in blocks the leak checker cannot reach once
// the first text is laid out; they are the font library's, made once.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    static CMailPreviewHost* const host = [] {
        auto* h = new CMailPreviewHost;
        h->resize(780, 600);
        h->SetWorkFolder(fuzz::Scratch().Path());
        h->show();
        return h;
    }();
    if (size < 1) return 0;
    static const char* const kNames[] = {"body.html", "body.mht", "body.rtf", "body.txt"};
    const int kind = data[0] % 4;
    const std::string path = fuzz::WriteInput(kNames[kind], data + 1, size - 1);

    // The sanitizer's allocator keeps what earlier inputs freed, so the
    // process's own peak says little of this input: what counts is how far
    // this input raises the resident memory above what it started with.
    const bool measured = ResetPeakMemory();
    const long startKb = StatusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    if (kind == 2)
        host->LoadRtfFile(path);
    else
        host->ShowFile(path);
    while (host->Filling() && clock.elapsed() < kBudgetMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (QAbstractScrollArea* view : {static_cast<QAbstractScrollArea*>(host->Browser()),
                                      static_cast<QAbstractScrollArea*>(host->RichEdit()),
                                      static_cast<QAbstractScrollArea*>(host->PlainView())})
        if (view->isVisibleTo(host)) LayOutWhole(view);
    (void)host->ShownText();
    if (clock.elapsed() > kBudgetMs) Fail("milliseconds", clock.elapsed());
    const long peakKb = StatusKb("VmHWM");
    if (measured && startKb >= 0 && peakKb - startKb > kBudgetKb)
        Fail("KiB added", peakKb - startKb);
    return 0;
}
