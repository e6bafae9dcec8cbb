#pragma once
// Finds the regular files whose names match a mask in a folder and, on
// request, in every folder below it. It runs on the caller's thread and
// reports to a callback after every find and before each folder's own
// entries, so that the caller can keep its window alive and ask it to stop.
//
// The walk follows symbolic links to folders and files, visits a folder (by
// device and inode) only once, so that no link makes it loop, keeps its own stack instead of
// recursing, skips folders it cannot read and takes entries in name order.

#include <functional>
#include <string>
#include <vector>

#include "ui/path_parser.h"

namespace ui {

struct CFileSearchCriteria {
    std::string folder;        // "/" is appended when missing
    std::string mask = "*.*";  // matched regardless of case; "*.*" is every name
    bool subFolders = false;   // also search every folder below

    void Reset() { *this = CFileSearchCriteria{}; }
};

class CFileSearcher {
public:
    enum CallbackCode : int {
        kFileFound = 0,      // a path was just appended; it is the last result
        kListingFolder = 2,  // a folder's own entries come next; it is the current folder
    };
    using Callback = std::function<void(CFileSearcher& searcher, int code)>;

    CFileSearcher() = default;
    virtual ~CFileSearcher() = default;

    void SetCallback(Callback callback) { callback_ = std::move(callback); }

    // Appends the matches to the results (which it does not clear) and
    // returns the number of results afterwards. A folder's own matches come
    // after the matches of all folders below it. A relative folder gives
    // absolute results.
    int Search(const CFileSearchCriteria& criteria);

    // Ends the running search after the entry in hand; the results found so
    // far stay. A stop asked for before a search does not carry over into it.
    void Stop() { stop_ = true; }

    void ClearResults() { results_.clear(); }
    int GetCount() const { return static_cast<int>(results_.size()); }
    // The result at index, or an empty path when there is none.
    CPathParser GetResult(int index) const;
    const std::string& GetCurrentFolder() const { return currentFolder_; }

private:
    struct Frame;

    bool OpenFolder(std::string path, int parentFd, const std::string& name, Frame& frame);
    void ListOwnEntries(const Frame& frame, const std::string& mask);
    void Notify(int code);

    std::vector<std::string> results_;
    bool stop_ = false;
    Callback callback_;
    std::string currentFolder_;
};

// Whether name matches a file-name mask ("*" and "?", "*.*" for every name)
// regardless of case.
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace ui
