// A message's MIME content kept in the streaming file: the range list saved
// from its record names the pieces, which are copied out in order.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/store_engine.h"
#include "engine/work_files.h"
#include "ese/byte_view.h"
#include "platform/write_failures.h"

namespace {

constexpr int64_t kRecordSize = 24;
constexpr uint32_t kCopyBlock = 65536;

// The signed 8-byte number at pos of a range-list record (always inside it).
int64_t RecordI64(const uint8_t (&record)[kRecordSize], size_t pos) {
    return static_cast<int64_t>(ByteView(record, kRecordSize).U64(pos).value_or(0));
}

}  // namespace

void CopyFileRange(CDbFile& source, int target, int64_t offset, int64_t length, ProgressFn progress,
                   void* progressContext) {
    if (length <= 0 || offset < 0 || target < 0) return;
    const int64_t size = source.Size();
    // A range that ends exactly at the end of the source is copied.
    if (offset > size || length > size - offset) return;
    std::vector<uint8_t> buffer(kCopyBlock);
    int64_t done = 0;
    while (done < length) {
        // A range can be the whole streaming file.
        if (StopRequested(progress, progressContext)) return;
        const auto want = static_cast<uint32_t>(std::min<int64_t>(kCopyBlock, length - done));
        const uint32_t got = source.ReadAt(offset + done, buffer.data(), want);
        // Only what was read is written; a short read ends the range.
        if (got == 0 || !platform::WriteWholly(target, buffer.data(), got, std::string())) return;
        done += got;
        if (got < want) return;
    }
}

std::string CStoreEngine::ExtractMhtBody(const std::string& rangeListPath) {
    if (!database.streamFile.IsOpen()) return {};
    const int list = ::open(rangeListPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (list < 0) return {};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeList{list};

    struct stat st {};
    if (::fstat(list, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kRecordSize) return {};
    const int64_t listLength = st.st_size;
    uint8_t record[kRecordSize];
    if (::pread(list, record, kRecordSize, 0) != kRecordSize) return {};
    const int64_t total = RecordI64(record, 0);
    const int64_t count = RecordI64(record, 8);
    const int64_t streamSize = database.streamFile.Size();

    if (total <= 0) return {};
    // Sum and product of a hostile list could wrap: checked arithmetic.
    int64_t sum = 0;
    if (__builtin_add_overflow(total, count, &sum) || sum >= streamSize) return {};
    if (total >= streamSize) return {};
    if (count <= 0) return {};
    if (listLength % kRecordSize != 0 || listLength / kRecordSize - 1 != count) return {};

    const std::string folder = WritableWorkFolder(database.pageReader);
    if (folder.empty()) return {};
    const std::string outputPath = folder + NewGuidString() + ".mht";
    const int output =
        ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (output < 0) {
        platform::NoteFileWriteFailure(outputPath, errno);
        return {};
    }
    const uint64_t failures = platform::WriteFailureCount();

    int64_t remaining = total;
    for (int64_t i = 0; i < count; ++i) {
        if (::pread(list, record, kRecordSize, static_cast<off_t>(kRecordSize * (i + 1))) !=
            kRecordSize)
            break;
        const int64_t length = RecordI64(record, 0);
        const int64_t offset = RecordI64(record, 8);
        // A negative length names nothing; counted, it would raise what is
        // left to copy beyond the total.
        if (length < 0) continue;
        if (StopRequested(ports.progressCallback, ports.callbackContext)) break;
        const int64_t copied = std::min(remaining, length);
        CopyFileRange(database.streamFile, output, offset, copied, ports.progressCallback,
                      ports.callbackContext);
        remaining -= copied;
        if (remaining == 0 || platform::WriteFailureCount() != failures) break;
    }
    platform::CloseWritten(output, outputPath);
    if (platform::WriteFailureCount() != failures) {
        // A part of the content would show as the whole message.
        ::unlink(outputPath.c_str());
        return {};
    }
    return outputPath;
}
