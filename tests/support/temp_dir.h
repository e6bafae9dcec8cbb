#pragma once
// A private temporary folder for one test, removed with everything in it.

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Writes a file into the folder and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Folder of the real sample databases: ESE_SAMPLES_DIR, else the built-in
// default; empty when neither exists.
std::string SamplesDir();
