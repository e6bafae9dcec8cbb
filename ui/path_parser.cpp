#include "ui/path_parser.h"

#include <utility>

namespace ui {
namespace {
// Only a pair counts: a lone quote at one end is part of the name.
std::string WithoutEnclosingQuotes(std::string path) {
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        return path.substr(1, path.size() - 2);
    return path;
}
}  // namespace

CPathParser::CPathParser(std::string path) : path_(std::move(path)) {
    const std::string unquoted = WithoutEnclosingQuotes(path_);
    const std::size_t slash = unquoted.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    directory_ = unquoted.substr(0, nameStart);
    const std::string name = unquoted.substr(nameStart);
    // A leading dot marks a hidden name, not an extension, and a trailing dot
    // leaves no extension to speak of; in both cases the dot stays in the
    // title, so that the rebuilt path names the same file.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        title_ = name;
    } else {
        title_ = name.substr(0, dot);
        extension_ = name.substr(dot + 1);
    }
}

std::string CPathParser::GetFullPath() const {
    std::string full = drive_ + directory_ + title_;
    if (!extension_.empty()) full += "." + extension_;
    return full;
}

std::string EnsureTrailingSeparator(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace ui
