#include "engine/attachment_files.h"

#include <fcntl.h>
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
    if (clean.empty() || clean == "." || clean == "..") return "attachment";
    return clean;
}

std::string CUniqueFileCreator::Create(const std::string& component) {
    if (m_folder.empty() || component.empty()) return std::string();
    const auto [stem, extension] = SplitExtension(component);
    unsigned& next = m_nextNumber[component];
    for (unsigned tries = 0; tries < kMaxTries; ++tries, ++next) {
        const std::string name =
            next == 0 ? component
                      : Join(stem, " (" + std::to_string(next) + ")", extension, kMaxFileNameBytes);
        if (name.empty() || name == "." || name == "..") return std::string();
        const std::string path = m_folder + name;
        // O_EXCL with O_NOFOLLOW: an existing file or link of that name is
        // never opened, only skipped.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ++next;
            return path;
        }
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}
