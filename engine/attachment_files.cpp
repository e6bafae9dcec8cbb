#include "engine/attachment_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Longer tails after the last dot are no extension worth keeping whole.
constexpr size_t kMaxExtensionBytes = 16;
// Beyond this many taken names for one component the folder is given up on.
constexpr unsigned kMaxTries = 10000;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Splits at the last dot into stem and extension; a leading dot (".profile")
// and a long tail give no extension.
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes)
        return {name, std::string()};
    return {name.substr(0, dot), name.substr(dot)};
}

// stem, suffix and extension joined, the stem cut on a character boundary
// so that the whole fits in maxBytes.
std::string Join(std::string stem, const std::string& suffix, const std::string& extension,
                 size_t maxBytes) {
    const size_t fixed = suffix.size() + extension.size();
    if (fixed >= maxBytes) return std::string();
    if (stem.size() + fixed > maxBytes) {
        size_t cut = maxBytes - fixed;
        while (cut > 0 && IsContinuationByte(stem[cut])) --cut;
        stem.resize(cut);
    }
    return stem + suffix + extension;
}

// Moves source to target only when target does not exist, in one step: an
// existing target, a symbolic link included, is neither followed nor
// replaced (errno EEXIST). File systems without that kind of rename get a
// hard link, which is just as exclusive, and the old name is removed.
bool MoveIfFree(const std::string& source, const std::string& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (::link(source.c_str(), target.c_str()) != 0) return false;
    ::unlink(source.c_str());
    return true;
}

}  // namespace

std::string SafeFileName(const std::string& name, size_t maxBytes) {
    std::string clean;
    clean.reserve(name.size());
    for (char c : name) {
        if (c == '/')
            clean.push_back('_');
        else if (!IsControl(static_cast<unsigned char>(c)))
            clean.push_back(c);
    }
    if (clean.size() > maxBytes) {
        const auto [stem, extension] = SplitExtension(clean);
        clean = Join(stem, std::string(), extension, maxBytes);
    }
    if (clean.empty() || clean == "." || clean == "..") return kUnnamedAttachment;
    return clean;
}

std::string CUniqueFileNamer::Place(const std::string& source, const std::string& component) {
    if (m_folder.empty() || component.empty() || source.empty()) return std::string();
    const auto [stem, extension] = SplitExtension(component);
    unsigned& next = m_nextNumber[component];
    for (unsigned tries = 0; tries < kMaxTries; ++tries, ++next) {
        const std::string name =
            next == 0 ? component
                      : Join(stem, " (" + std::to_string(next) + ")", extension, kMaxFileNameBytes);
        if (name.empty() || name == "." || name == "..") return std::string();
        const std::string target = m_folder + name;
        if (MoveIfFree(source, target)) {
            ++next;
            return target;
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}
