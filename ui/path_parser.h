#pragma once
// Splits a file path into its directory, title and extension and puts them
// together again. Linux rules: there is no drive part, only "/" separates
// ("\" is an ordinary character of a name), and nothing is ever cut short.

#include <string>

namespace ui {

class CPathParser {
public:
    // Parses path; a pair of enclosing double quotes is removed first.
    explicit CPathParser(std::string path = {});

    const std::string& Path() const { return path_; }
    // Always empty on Linux; kept so that the parts still rebuild the path.
    const std::string& Drive() const { return drive_; }
    // Everything up to and including the last "/".
    const std::string& Directory() const { return directory_; }
    // The name without its extension; a name that starts with a dot and has
    // no other dot (".edb", ".profile") is all title.
    const std::string& Title() const { return title_; }
    // The text after the last dot of the name, without the dot.
    const std::string& Extension() const { return extension_; }

    // Drive + directory + title, then "." + extension when there is one.
    // Every path without enclosing quotes rebuilds unchanged.
    std::string GetFullPath() const;

private:
    std::string path_;
    std::string drive_;
    std::string directory_;
    std::string title_;
    std::string extension_;
};

// A non-empty path that does not end in "/" gets one; an empty path stays empty.
std::string EnsureTrailingSeparator(std::string path);

}  // namespace ui
