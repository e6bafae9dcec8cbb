/*
 * Gives each test a fresh folder under TMPDIR (or /tmp when that is unset or empty). The folder is
 * removed with all its contents when the TempDir is destroyed. The file also has helpers that
 * write and read whole files and find the sample database folder.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/valdor-test-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards tmpl holds the name of the
    // folder it created.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = m_path + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SamplesDir() {
    namespace fs = std::filesystem;
    // When the environment variable is set but is not a folder, the result is empty and the
    // built-in default is not tried.
    if (const char* env = std::getenv("ESE_SAMPLES_DIR"); env && *env)
        return fs::is_directory(env) ? std::string(env) : std::string();
#ifdef VALDOR_SAMPLES_DIR
    if (fs::is_directory(VALDOR_SAMPLES_DIR)) return VALDOR_SAMPLES_DIR;
#endif
    return {};
}
