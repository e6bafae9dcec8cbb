#pragma once
// The folders a run of the program makes to work in, and the removal of what
// ended runs left of them.
//
// Every folder a run makes gets the run's mark: a file at its top, made only
// in a folder the run has just made and that is still empty, which names the
// folder's own device and inode, its birth time where the file system keeps
// one, the name the run gave it, and the run. The mark is written whole under
// another name and then renamed into place, so it is there whole or not at
// all. A run also holds a lock on each folder it works in for as long as it
// uses it; the kernel drops the lock when the process ends, however it ends
// (a signal, a crash). A later run takes a folder for a leftover only when no
// live run holds its lock, it bears a name the program gives, and it holds a
// valid mark: one written for that very folder under that very name, so that
// a copied or moved mark, a folder restored from a backup (even on the same
// inode, where the birth time tells) and a folder the user renamed to keep it
// do not count. A folder without the mark is never touched, whatever its
// name and mode, with one exception that cannot lose anything: a folder of
// the program's own names, private to this user and unheld, that holds
// nothing, or nothing but a mark not yet whole (a run was killed while it
// made the folder), loses that mark and is removed with rmdir, which removes
// no content.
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
// The folder the engine's reader works in, made in the work folder it is
// given.
inline constexpr const char* kEngineFolderName = "CommonFunctions";

// Whether a name is one that MakeMarkedTempFolder gives for the prefix.
bool IsTempFolderName(const std::string& name, const std::string& prefix);
// "((n))": the numbered work folders below "TempBkp".
bool IsNumberedFolderName(const std::string& name);

// A new folder "<prefix>XXXXXX" made with mkdtemp (mode 0700) in
// SystemTempFolder(), marked and held for the process's life. Without a
// trailing slash; empty when none could be made, with errno telling why
// (ENOSPC, EDQUOT or EIO when the folder or its mark could not be written):
// a folder that could not be marked is removed, never left unmarked.
std::string MakeMarkedTempFolder(const std::string& prefix);

// Makes a private work folder below tempFolder: "TempBkp/" when it can be
// created, else the first free "TempBkp/((n))/". Both are created with mode
// 0700; an existing "TempBkp" is used only when it is a real folder of this
// user that nobody else may write to, since extracted mail lands in it. A
// "TempBkp" made here is held as this run's; a numbered folder is marked and
// held. Returns the folder with a trailing slash, or nothing when none could
// be made, with errno telling why (ENOSPC, EDQUOT or EIO when a folder or its
// mark could not be written, EACCES for a "TempBkp" that is not private
// enough): a numbered folder that could not be marked is removed.
std::optional<std::string> CreateWorkFolder(const std::string& tempFolder);
// Lets go of a folder that CreateWorkFolder made, once it is no longer used;
// a numbered folder that holds nothing but its mark is removed. "TempBkp"
// itself, and any other folder, stays.
void ReleaseWorkFolder(const std::string& folder);

// Writes the run's mark into a private folder of this user that this run has
// just made and that is still empty (no lock is taken: the folder is the
// run's while the folder it lies in is held). False, marking nothing and
// leaving nothing in the folder, else, with errno telling why: ENOSPC, EDQUOT
// or EIO when the mark could not be written, EPERM or ENOTEMPTY when the
// folder is no private empty folder of this user. The folder stays; the
// caller, which made it, removes it.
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

// Removes from the folder the sub-folders that byName accepts (the names the
// program gives there) and that are leftovers of ended runs: real folders of
// this user, mode 0700, that no live run holds, with a valid mark, or empty
// but for a mark not yet whole. Stops between entries and inside a removal
// when stop is set. Returns the number of folders removed.
int RemoveLeftoverFolders(const std::string& folder,
                          const std::function<bool(const std::string& name)>& byName,
                          const std::atomic<bool>* stop = nullptr);
// The leftover folders "<prefix>XXXXXX" in SystemTempFolder().
int RemoveLeftoverTempFolders(const std::string& prefix, const std::atomic<bool>* stop = nullptr);
// The leftovers in "TempBkp" below tempFolder: the numbered folders that no
// live run holds, and, while no live run works in "TempBkp" itself, the
// engine's folder a run that worked there made.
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

// The steps of the marking of a folder just made.
enum class MarkStep {
    kFolderMade,   // the folder is made and held, nothing is in it yet
    kMarkCreated,  // the mark's file exists under its unfinished name, empty
    kMarkWritten,  // the mark is written whole, not yet renamed into place
};
// For tests: called at each step of a marking, in the process that marks.
void SetMarkStepHook(std::function<void(MarkStep step)> hook);

}  // namespace platform
