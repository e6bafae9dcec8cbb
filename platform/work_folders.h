#pragma once
// The folders a run of the program makes to work in, and the removal of what
// ended runs left of them.
//
// Every folder a run makes gets the run's mark: a file at its top, made only
// in a folder the run has just made and that is still empty, which names the
// folder's own device and inode and the run. A run also holds a lock on each
// folder it works in for as long as it uses it; the kernel drops the lock
// when the process ends, however it ends (a signal, a crash). A later run
// takes a folder for a leftover only when it holds a valid mark (one written
// for that very folder, so a copied or moved mark does not count) and no live
// run holds its lock. A folder without the mark is never touched, whatever
// its name and mode: the user's own folders stay.
//
// A leftover is removed through the descriptors that were checked, never
// through its name again, never across into another file system or mount,
// and with a few descriptors open at any depth.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The name of the run's mark in a folder the run made.
inline constexpr const char* kRunMarkName = ".valdor-run";
// The folder made below the temporary folder chosen in the wizard; it is
// kept for good, only what runs made in it goes.
inline constexpr const char* kBackupFolderName = "TempBkp";
// The prefix of the process's private temporary folder (PrivateTempFolder).
inline constexpr const char* kPrivateFolderPrefix = "valdor-";

// Whether a name is one that MakeMarkedTempFolder gives for the prefix.
bool IsTempFolderName(const std::string& name, const std::string& prefix);
// "((n))": the numbered work folders below "TempBkp".
bool IsNumberedFolderName(const std::string& name);

// A new folder "<prefix>XXXXXX" made with mkdtemp (mode 0700) in
// SystemTempFolder(), marked and held for the process's life. Without a
// trailing slash; empty when none could be made.
std::string MakeMarkedTempFolder(const std::string& prefix);

// Makes a private work folder below tempFolder: "TempBkp/" when it can be
// created, else the first free "TempBkp/((n))/". Both are created with mode
// 0700; an existing "TempBkp" is used only when it is a real folder of this
// user that nobody else may write to, since extracted mail lands in it. A
// "TempBkp" made here is held as this run's; a numbered folder is marked and
// held. Returns the folder with a trailing slash, or nothing when none could
// be made.
std::optional<std::string> CreateWorkFolder(const std::string& tempFolder);
// Lets go of a folder that CreateWorkFolder made, once it is no longer used;
// a numbered folder that holds nothing but its mark is removed. "TempBkp"
// itself, and any other folder, stays.
void ReleaseWorkFolder(const std::string& folder);

// Writes the run's mark into a private folder of this user that this run has
// just made and that is still empty (no lock is taken: the folder is the
// run's while the folder it lies in is held). False, marking nothing, else.
bool MarkMadeFolder(const std::string& path);

// Holds a folder this run works in: a lock on it, kept until ReleaseFolder or
// the end of the process. False when the path is no private folder of this
// user (a real folder, mode 0700), when another run holds it, or when the
// name no longer names the folder that was locked.
bool HoldFolder(const std::string& path);
// Lets go of a folder held by HoldFolder; a path never held is ignored.
void ReleaseFolder(const std::string& path);
// Whether a live run, this one included, holds the folder.
bool IsFolderHeld(const std::string& path);

// Removes from the folder the sub-folders that byName accepts and that are
// leftovers of ended runs: real folders of this user, mode 0700, with a valid
// mark, that no live run holds. Stops between entries and inside a removal
// when stop is set. Returns the number of folders removed.
int RemoveLeftoverFolders(const std::string& folder,
                          const std::function<bool(const std::string& name)>& byName,
                          const std::atomic<bool>* stop = nullptr);
// The leftover folders "<prefix>XXXXXX" in SystemTempFolder().
int RemoveLeftoverTempFolders(const std::string& prefix, const std::atomic<bool>* stop = nullptr);
// The leftovers in "TempBkp" below tempFolder: the marked numbered folders
// that no live run holds, and, while no live run works in "TempBkp" itself,
// the marked folders a run that worked there made.
int RemoveLeftoverWorkFolders(const std::string& tempFolder,
                              const std::atomic<bool>* stop = nullptr);
// What ended runs of the program left: its private folders in
// SystemTempFolder(), and in "TempBkp" there and below each of workPlaces
// (the temporary folders chosen in earlier runs).
void RemoveLeftoversOfEndedRuns(const std::vector<std::string>& workPlaces,
                                const std::atomic<bool>* stop = nullptr);

// RemoveLeftoversOfEndedRuns on a thread of its own, started at construction;
// the destructor stops it at its next entry and waits for it (a thread held
// up by a place that does not answer is left to the program's exit). What is
// left stays marked and goes at a later start.
class LeftoverRemoval {
public:
    explicit LeftoverRemoval(std::vector<std::string> workPlaces);
    ~LeftoverRemoval();
    LeftoverRemoval(const LeftoverRemoval&) = delete;
    LeftoverRemoval& operator=(const LeftoverRemoval&) = delete;
    bool Finished() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// For tests: called after a leftover has passed its checks and before it is
// removed, with the folder it lies in and its name.
void SetLeftoverCheckedHook(
    std::function<void(const std::string& folder, const std::string& name)> hook);

}  // namespace platform
