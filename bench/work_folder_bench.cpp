// Times the file-system work of the work folder for one preview, as the
// extraction does it: the folder is emptied, the message's part files are
// written into it, and every writer asks for the folder. Its peer, in the
// same run, is the way of making the folder path again for every writer and
// deleting and making the whole folder for every message. It also times the
// making of a marked, held work folder and its release, as every recovery
// start does once.
//
//   work_folder_bench [FOLDER [MESSAGES]]
//
// FOLDER (the current folder when not given) should be on a disk, not in
// memory: that is where a user's temporary folder usually is. A private
// folder is made in it and removed at the end.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/child_process.h"
#include "ese/page_reader.h"
#include "ese/work_folder.h"
#include "platform/work_folders.h"

namespace {

constexpr int kFilesPerMessage = 4;  // a body, an HTML body, an attachment, the composed file
constexpr int kWritersPerMessage = 6;
constexpr int kRounds = 5;

void WriteParts(const std::string& folder, int message) {
    for (int f = 0; f < kFilesPerMessage; ++f) {
        const std::string path =
            folder + "part" + std::to_string(message) + "-" + std::to_string(f) + ".bin";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        if (::write(fd, "x", 1) != 1) std::perror("write");
        ::close(fd);
    }
}

// Seconds of CPU and wall time per message, the file writes left out.
struct PerMessage {
    double cpu = 1e300, wall = 1e300;
};

template <typename FolderWork>
PerMessage Time(int messages, FolderWork work) {
    PerMessage best;
    for (int round = 0; round < kRounds; ++round) {
        double cpu = 0, wall = 0;
        for (int m = 0; m < messages; ++m) {
            const double c = CpuSeconds();
            const auto w = std::chrono::steady_clock::now();
            const std::string folder = work();
            cpu += CpuSeconds() - c;
            wall += Seconds(w);
            WriteParts(folder, m);
        }
        best.cpu = std::min(best.cpu, cpu / messages);
        best.wall = std::min(best.wall, wall / messages);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : ".";
    const int messages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    std::string root = base + "/valdor-work-folder-XXXXXX";
    if (!mkdtemp(root.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = root + "/TempBkp/CommonFunctions/";

    // The peer: the whole path made for every writer, the folder deleted and
    // made again for every message.
    const PerMessage remade = Time(messages, [&] {
        MakeDirectories(folder);
        DeleteFolderTree(folder);
        for (int w = 0; w < kWritersPerMessage; ++w) MakeDirectories(folder);
        return folder;
    });
    DeleteFolderTree(folder);

    // The reader's own work folder: made once, emptied between messages.
    PerMessage emptied;
    {
        CPageReader reader;
        reader.workFolder = folder;
        emptied = Time(messages, [&] {
            reader.EmptyWorkFolder();
            std::string given;
            for (int w = 0; w < kWritersPerMessage; ++w) given = reader.GetWorkFolder();
            return given;
        });
    }

    // A recovery start's own work folder: "TempBkp/((0))" made, marked and
    // held, then released (removed, as it holds nothing but its mark).
    double claimWall = 1e300, claimCpu = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        const double c = CpuSeconds();
        const auto w = std::chrono::steady_clock::now();
        for (int m = 0; m < messages; ++m) {
            const auto made = platform::CreateWorkFolder(root);
            if (!made) {
                std::perror("CreateWorkFolder");
                return 1;
            }
            platform::ReleaseWorkFolder(*made);
        }
        claimCpu = std::min(claimCpu, (CpuSeconds() - c) / messages);
        claimWall = std::min(claimWall, Seconds(w) / messages);
    }
    DeleteFolderTree(root + "/TempBkp");
    ::rmdir(root.c_str());

    std::printf("work folder in %s, %d messages of %d files, best of %d\n", base.c_str(), messages,
                kFilesPerMessage, kRounds);
    std::printf("made again for every message: %.3f ms wall, %.3f ms CPU a message\n",
                1000 * remade.wall, 1000 * remade.cpu);
    std::printf("made once and emptied:        %.3f ms wall, %.3f ms CPU a message\n",
                1000 * emptied.wall, 1000 * emptied.cpu);
    std::printf("ratio %.2f (wall), goal <= 0.25 ms a message\n", remade.wall / emptied.wall);
    std::printf("marked work folder made and released: %.3f ms wall, %.3f ms CPU\n",
                1000 * claimWall, 1000 * claimCpu);
    return 0;
}
