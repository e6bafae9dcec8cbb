// The store_dump program on the sample stores and on damaged copies: it
// ends normally and prints one JSON document that a JSON reader takes, with
// the folders and rows the sample holds.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/fixture/damage.h"
#include "support/fixture/sample_store.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

// The program beside this test program.
std::string ProgramPath() {
    std::array<char, 4096> self{};
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string path(self.data(), n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "store_dump";
}

// Runs the shell command; its exit status and what it printed.
int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 65536> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A summary of the JSON document by a reader of its own: folder count, row
// count, the message parts' found flag when there is one, and the
// appointments of each folder that has any.
std::string Summary(const TempDir& dir, const std::string& json) {
    const std::string file = dir.Write("out.json", json);
    std::string summary;
    const int status = RunCommand(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
        "print(len(d.get(\"folders\", [])), sum(len(f[\"rows\"]) for f in d.get(\"folders\", [])), "
        "d.get(\"found\"), "
        "[len(f[\"appointments\"]) for f in d.get(\"folders\", []) if f[\"appointments\"]])' " +
            file,
        summary);
    return status == 0 ? summary : "unreadable";
}

class StoreDump : public ::testing::TestWithParam<bool> {};

TEST_P(StoreDump, PrintsWhatTheEngineFinds) {
    const bool large = GetParam();
    const fixture::EseLayout layout = large ? fixture::kLargeLayout : fixture::kOldLayout8K;
    TempDir dir;
    const fixture::BuiltStore store = fixture::BuildStore(fixture::SamplePrivateStore(layout));
    ASSERT_TRUE(fixture::WriteStore(store, dir.Path() + "/store"));
    const std::string program = ProgramPath();
    const std::string files = " " + dir.Path() + "/store.edb " + dir.Path() + "/store.stm";

    std::string automatic, advance;
    ASSERT_EQ(RunCommand(program + files, automatic), 0);
    ASSERT_EQ(RunCommand(program + " --advance" + files, advance), 0);
    const std::string summary = Summary(dir, automatic);
    EXPECT_EQ(summary, "14 22 None [1, 1]\n");
    EXPECT_EQ(Summary(dir, advance), summary);

    // A row of the listing, extracted.
    const size_t key = automatic.find("\"01");
    ASSERT_NE(key, std::string::npos);
    std::string extracted;
    ASSERT_EQ(
        RunCommand(program + " --extract " + automatic.substr(key + 1, 16) + files, extracted), 0);
    EXPECT_EQ(Summary(dir, extracted), "0 0 True []\n");

    // Damaged copies: whatever the engine finds, printed as a document.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::string bytes = store.database.bytes;
        fixture::FillRandomPages(bytes, layout, seed);
        const std::string damaged = dir.Write("damaged.edb", bytes);
        for (const char* mode : {"", " --advance"}) {
            std::string out;
            EXPECT_EQ(RunCommand(program + mode + " " + damaged, out), 0) << seed << mode;
            EXPECT_NE(Summary(dir, out), "unreadable") << seed << mode;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StoreDump, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Large" : "Old8K");
                         });

}  // namespace
