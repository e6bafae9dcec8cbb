#pragma once
// A click on a message extracts it on a worker thread, so that a large body
// or large attachments never hold the window. The engine is not made for two
// threads: while an extraction runs it belongs to the worker alone, and the
// window's thread touches it again only once the worker has given it back
// (Finished, or Wait). One worker thread does every extraction.
//
// The preview filler writes into the panes through the engine's ports; on the
// worker those are a recording (RecordedPreview), shown through the real
// panes on the window's thread when the extraction was not cancelled.

#include <QObject>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ports.h"
#include "engine/store_engine.h"

namespace ui {

// What one extraction gave the preview ports, shown later by Replay. Each
// body the host is given replaces the one before, so only the last is kept:
// a file shown and at once replaced would only be read for nothing.
class RecordedPreview final : public IPreviewView,
                              public IPreviewHost,
                              public IPlanner,
                              public IItemGrid {
public:
    using Row = std::array<std::string, GridRow::kColumns>;
    // row: the texts of the grid's selected row when the message was chosen.
    explicit RecordedPreview(Row row = {}) : m_row(std::move(row)) {}

    void SetDateText(const std::string& text) override { m_dateText = text; }
    void SetToText(const std::string& text) override { m_toText = text; }
    void SetAttachments(const std::vector<std::string>& names) override { m_attachments = names; }
    void SetDetailsText(const std::string& text) override { m_details = text; }

    void ShowText(const std::string& text) override { SetBody(Body{Body::kText, text}); }
    void ShowFile(const std::string& path) override { SetBody(Body{Body::kFile, path}); }
    bool LoadRtfFile(const std::string& path) override;
    void ShowFailure(const std::string& text) override { m_failure = text; }

    // An extraction lists nothing: only the date reaches the planner.
    void RemoveAll() override {}
    void AddAppointment(PlannerAppointment) override {}
    void SetDate(const platform::LocalDate& date) override { m_plannerDate = date; }
    void AddRow(GridRow) override {}
    std::string CurrentRowText(int column) const override;

    // Gives the real ports what was recorded, in the order the filler does.
    void Replay(IPreviewView* view, IPreviewHost* host, IPlanner* planner) const;

private:
    struct Body {
        enum Kind { kText, kFile, kRtf } kind;
        std::string text;  // the text, or the file's path
    };
    // A new body goes with the failure said about the one before.
    void SetBody(Body body) {
        m_body = std::move(body);
        m_failure.reset();
    }

    Row m_row;
    std::optional<std::string> m_failure;
    std::optional<std::string> m_dateText;
    std::optional<std::string> m_toText;
    std::optional<std::vector<std::string>> m_attachments;
    std::optional<std::string> m_details;
    std::optional<Body> m_body;
    std::optional<platform::LocalDate> m_plannerDate;
};

class PreviewExtraction : public QObject {
public:
    // Receives, on the window's thread, what a finished extraction recorded;
    // null when it was cancelled. The engine is free again when it is called.
    using FinishedFn = std::function<void(std::unique_ptr<RecordedPreview> preview)>;

    explicit PreviewExtraction(FinishedFn finished, QObject* parent = nullptr);
    ~PreviewExtraction() override;  // cancels and waits for the running extraction

    // Extracts the message on the worker thread. The caller must not touch
    // the engine until Finished has been called or Wait has returned, and
    // must not start another extraction before (Running is false).
    void Start(CStoreEngine& engine, int itemType, const std::array<uint8_t, 8>& key,
               RecordedPreview::Row selectedRow);
    bool Running() const { return m_job != nullptr; }
    // The running extraction ends at its next check; Finished gets null.
    void Cancel();
    // Cancels the running extraction and returns once the worker has given
    // the engine back; Finished is not called for it.
    void Wait();

    // The thread that runs the extractions (for tests).
    std::thread::id WorkerId() const { return m_thread.get_id(); }

private:
    struct Job {
        CStoreEngine* engine = nullptr;
        int itemType = 0;
        std::array<uint8_t, 8> key{};
        std::unique_ptr<RecordedPreview> preview;
        EnginePorts savedPorts;
        ProgressFn savedScannerCallback = nullptr;
        void* savedScannerContext = nullptr;
        std::atomic<bool> cancel{false};
        bool started = false;  // guarded by m_mutex
        bool done = false;     // guarded by m_mutex
    };
    static bool CancelRequested(void* job);
    void WorkerLoop();
    // Gives the engine its own ports back; the job is over.
    static void Restore(Job& job);
    void OnDone(Job* job);

    FinishedFn m_finished;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // a job, or the end
    std::condition_variable m_done;  // the job is done
    bool m_quit = false;
    std::unique_ptr<Job> m_job;  // set and cleared on the window's thread only
    std::thread m_thread;
};

}  // namespace ui
