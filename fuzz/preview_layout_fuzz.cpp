// What the preview host shows of a body file, laid out whole and painted
// with its pictures: HTML after the limits and the budget, RTF after its
// conversion, plain text in steps. Byte 0 chooses how the body comes (an
// HTML, MIME HTML, RTF or text part file). Each input has a budget of time
// and of memory; an input past it fails as a crash does.
#include <sys/resource.h>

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
#include <memory>
#include <string>

#include "fuzz_files.h"
#include "ui/plain_body_view.h"
#include "ui/preview_host.h"

namespace {

constexpr qint64 kBudgetMs = 10000;
constexpr long kBudgetKb = 1200L << 10;  // peak resident memory of the whole process

QApplication& App() {
    static int argc = 1;
    static char name[] = "preview_layout_fuzz";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void LayOutWhole(QAbstractScrollArea* view) {
    if (auto* rich = qobject_cast<QTextEdit*>(view))
        (void)rich->document()->documentLayout()->documentSize();
    (void)view->grab();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    (void)view->grab();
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
    static auto host = [] {
        auto h = std::make_unique<CMailPreviewHost>();
        h->resize(780, 600);
        h->SetWorkFolder(fuzz::Scratch().Path());
        h->show();
        return h;
    }();
    if (size < 1) return 0;
    static const char* const kNames[] = {"body.html", "body.mht", "body.rtf", "body.txt"};
    const int kind = data[0] % 4;
    const std::string path = fuzz::WriteInput(kNames[kind], data + 1, size - 1);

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
        if (view->isVisibleTo(host.get())) LayOutWhole(view);
    (void)host->ShownText();
    if (clock.elapsed() > kBudgetMs) Fail("milliseconds", clock.elapsed());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (usage.ru_maxrss > kBudgetKb) Fail("peak KiB", usage.ru_maxrss);
    return 0;
}
