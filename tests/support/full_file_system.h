#pragma once
// A small tmpfs mounted at a folder in a mount namespace of the calling
// thread's own, filled to its last byte: a full disk for one test, which
// neither the machine nor the other tests see. Where the machine does not
// allow it (no root, no namespaces), Why() says what failed and the test
// skips with it.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

class FullFileSystem {
public:
    explicit FullFileSystem(std::string at) : m_at(std::move(at)) {
        ::mkdir(m_at.c_str(), 0700);
        if (::unshare(CLONE_NEWNS) != 0) {
            m_why = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        // Nothing mounted here reaches the namespace it was copied from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", m_at.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            m_why = std::string("mount: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        const std::string filler = m_at + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
    ~FullFileSystem() {
        if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    const std::string& Why() const { return m_why; }
    const std::string& Path() const { return m_at; }

private:
    std::string m_at;
    std::string m_why;
    bool m_mounted = false;
};

// Sets TMPDIR for as long as it lives.
class TempFolderSetting {
public:
    explicit TempFolderSetting(const std::string& folder) {
        if (const char* value = std::getenv("TMPDIR")) m_saved = value;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolderSetting() { ::setenv("TMPDIR", m_saved.c_str(), 1); }
    TempFolderSetting(const TempFolderSetting&) = delete;
    TempFolderSetting& operator=(const TempFolderSetting&) = delete;

private:
    std::string m_saved;
};
