/*
 * Runs message extractions one at a time on a single worker thread and records what each one gives
 * the preview ports. Start saves the engine's ports and scanner callback in a Job, points them at
 * the job's RecordedPreview and its cancel flag, and hands the job over under the mutex. The
 * worker extracts, marks the job done and posts OnDone to this object's thread. Whichever of
 * OnDone and Wait finds the job first takes it and restores the engine, and only OnDone passes the
 * recording on.
 */
#include "ui/preview_extraction.h"

#include <unistd.h>

#include "engine/item_record.h"

namespace ui {

bool RecordedPreview::LoadRtfFile(const std::string& path) {
    // The path is recorded even when the file cannot be read, so Replay still gives it to the real
    // host, which reads it again.
    SetBody(Body{Body::kRtf, path});
    return ::access(path.c_str(), R_OK) == 0;
}

std::string RecordedPreview::CurrentRowText(int column) const {
    return column >= 0 && column < GridRow::kColumns ? m_row[static_cast<size_t>(column)]
                                                     : std::string();
}

// The failure is given after the body because a host that clears its failure on a new body, as
// SetBody does here, would lose it in the other order.
void RecordedPreview::Replay(IPreviewView* view, IPreviewHost* host, IPlanner* planner) const {
    if (view && m_dateText) view->SetDateText(*m_dateText);
    if (host && m_body) switch (m_body->kind) {
            case Body::kText:
                host->ShowText(m_body->text);
                break;
            case Body::kFile:
                host->ShowFile(m_body->text);
                break;
            case Body::kRtf:
                host->LoadRtfFile(m_body->text);
                break;
        }
    if (host && m_failure) host->ShowFailure(*m_failure);
    if (view && m_attachments) view->SetAttachments(*m_attachments);
    if (view && m_toText) view->SetToText(*m_toText);
    if (planner && m_plannerDate) planner->SetDate(*m_plannerDate);
    if (view && m_details) view->SetDetailsText(*m_details);
}

// The thread runs WorkerLoop as soon as it is built, so m_thread must stay declared after every
// member the loop uses.
PreviewExtraction::PreviewExtraction(FinishedFn finished, QObject* parent)
    : QObject(parent), m_finished(std::move(finished)), m_thread([this] { WorkerLoop(); }) {}

PreviewExtraction::~PreviewExtraction() {
    Wait();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool PreviewExtraction::CancelRequested(void* job) {
    return static_cast<Job*>(job)->cancel.load(std::memory_order_relaxed);
}

void PreviewExtraction::Start(CStoreEngine& engine, int itemType, const std::array<uint8_t, 8>& key,
                              RecordedPreview::Row selectedRow) {
    // A job still held is taken back first, so its saved ports are restored before this job saves
    // them; saving over recording ports would lose the engine's own.
    if (m_job) Wait();
    auto job = std::make_unique<Job>();
    job->engine = &engine;
    job->itemType = itemType;
    job->key = key;
    job->preview = std::make_unique<RecordedPreview>(std::move(selectedRow));
    // The worker reaches no widget: the preview goes to the recording, the
    // progress callback only answers whether to stop.
    job->savedPorts = engine.ports;
    job->savedScannerCallback = engine.database.pageScanner.progressCallback;
    job->savedScannerContext = engine.database.pageScanner.callbackContext;
    EnginePorts ports;
    ports.previewView = job->preview.get();
    ports.previewHost = job->preview.get();
    ports.planner = job->preview.get();
    ports.itemGrid = job->preview.get();
    ports.progressCallback = &PreviewExtraction::CancelRequested;
    ports.callbackContext = job.get();
    engine.ports = ports;
    engine.database.pageScanner.progressCallback = &PreviewExtraction::CancelRequested;
    engine.database.pageScanner.callbackContext = job.get();
    {
        // The engine is rewired before the job is published, so the worker never finds it half set
        // up.
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);
    }
    m_wake.notify_all();
}

void PreviewExtraction::Cancel() {
    if (m_job) m_job->cancel.store(true, std::memory_order_relaxed);
}

void PreviewExtraction::Wait() {
    if (!m_job) return;
    Cancel();
    std::unique_ptr<Job> job;
    {
        std::unique_lock lock(m_mutex);
        // A job the worker has not taken yet is never started.
        if (!m_job->started) m_job->done = true;
        m_done.wait(lock, [this] { return m_job->done; });
        job = std::move(m_job);
    }
    Restore(*job);
}

void PreviewExtraction::Restore(Job& job) {
    CStoreEngine& engine = *job.engine;
    engine.ports = job.savedPorts;
    engine.database.pageScanner.progressCallback = job.savedScannerCallback;
    engine.database.pageScanner.callbackContext = job.savedScannerContext;
}

void PreviewExtraction::WorkerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A finished job still waiting in m_job for the window's thread is not started again.
        m_wake.wait(lock, [this] { return m_quit || (m_job && !m_job->started); });
        if (m_quit) return;
        Job* job = m_job.get();
        job->started = true;
        lock.unlock();
        {
            ItemRecord record;
            std::string toText;
            std::string fromText;
            // A job cancelled before this point skips the extraction but still ends through
            // OnDone, which passes null.
            if (!job->cancel.load(std::memory_order_relaxed))
                job->engine->ExtractMessage(job->itemType, job->key.data(), toText, fromText,
                                            std::string(), std::string(), record, false);
        }
        lock.lock();
        job->done = true;
        m_done.notify_all();
        // The window's thread takes the job back; a Wait before that has
        // already taken it, and the call finds another job or none.
        QMetaObject::invokeMethod(
            this, [this, job] { OnDone(job); }, Qt::QueuedConnection);
    }
}

void PreviewExtraction::OnDone(Job* done) {
    std::unique_ptr<Job> job;
    {
        std::lock_guard lock(m_mutex);
        // Wait may have taken this job, and Start may have queued another, before this call
        // arrives; in that case there is nothing left to do.
        if (m_job.get() != done || !m_job->done) return;
        job = std::move(m_job);
    }
    Restore(*job);
    const bool cancelled = job->cancel.load(std::memory_order_relaxed);
    if (m_finished) m_finished(cancelled ? nullptr : std::move(job->preview));
}

}  // namespace ui
