// The program and the headless dump ended by a signal, as a logout, a
// shutdown or Ctrl+C ends them: nothing they wrote stays in the temporary
// folder, and a run that was killed outright leaves nothing that the next
// start does not remove, while the folders of runs that still live stay.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/temp_folder.h"
#include "platform/work_folders.h"
#include "support/fixture/store_builder.h"
#include "support/folder_snapshot.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kArchiveMessages = 20000;
constexpr uint64_t kPreviewedMail = 0x0100000001000000ull;  // the Inbox's one message
constexpr int kWaitMs = 60000;  // a safety net only: the states come far sooner

// A private home for the runs: HOME, the XDG folders and TMPDIR, and the
// database they open, built once for all tests.
class Home {
public:
    Home() {
        for (const char* sub : {"home", "config", "data", "cache", "tmp", "db"})
            fs::create_directory(Path(sub));
        fixture::StoreDesc store;
        store.layout = fixture::kLargeLayout;
        constexpr uint64_t kMailbox = 0x0100000000000100ull, kTop = 0x0100000000000200ull;
        store.mailboxes = {{kMailbox, "User"}};
        store.folders.push_back({kTop, kMailbox, kMailbox, "Top", "", "/", {}});
        fixture::FolderDesc inbox{kTop + 1, kTop, kMailbox, "Inbox", "IPF.Note", "/Inbox", {}};
        fixture::ItemDesc mail;
        mail.id = kPreviewedMail;
        mail.subject = "Salaries";
        mail.senderName = "Payroll";
        mail.deliveryTime = fixture::FileTimeUtc(2024, 3, 1, 9);
        mail.plainBody = std::string(200000, 'p');
        fixture::AttachmentDesc attachment;
        attachment.displayName = attachment.fileName = "salaries.csv";
        attachment.data = std::string(5000, 's');
        mail.attachments.push_back(attachment);
        inbox.items.push_back(mail);
        fixture::FolderDesc archive{kTop + 2,   kTop,       kMailbox, "Archive",
                                    "IPF.Note", "/Archive", {}};
        for (int i = 0; i < kArchiveMessages; ++i) {
            fixture::ItemDesc item;
            item.id = 0x0100000002000000ull + i;
            item.subject = "Old message " + std::to_string(i);
            item.senderName = "Sender";
            item.deliveryTime = fixture::FileTimeUtc(2020, 1 + i % 12, 1 + i % 28, 9);
            archive.items.push_back(std::move(item));
        }
        store.folders.push_back(std::move(inbox));
        store.folders.push_back(std::move(archive));
        ok = fixture::WriteStore(fixture::BuildStore(store), Path("db/mail"));
    }
    std::string Path(const std::string& sub) const { return m_dir.Path() + "/" + sub; }
    std::string Database() const { return Path("db/mail.edb"); }
    std::string Temp() const { return Path("tmp"); }
    // A runtime folder of its own: runs with different ones are not one
    // another's second instance.
    std::string Runtime(const std::string& name) const {
        const std::string folder = Path("run-" + name);
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }
    bool ok = false;

private:
    TempDir m_dir;
};

// Removed with everything in it when the test program ends.
Home& TheHome() {
    static Home home;
    return home;
}

// A program started with the home's environment and the variables given;
// its stdout (or the stream given, stdout then going nowhere) read line by
// line. The signals named in ignored are ignored when it starts, as nohup or
// a script's background job leave them.
class ProgramRun {
public:
    ProgramRun(const std::vector<std::string>& args, const std::string& runtime,
               const std::vector<std::pair<std::string, std::string>>& variables = {},
               int watched = STDOUT_FILENO, const std::vector<int>& ignored = {}) {
        const Home& home = TheHome();
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (watched != STDOUT_FILENO) {
                const int nowhere = ::open("/dev/null", O_WRONLY);
                ::dup2(nowhere, STDOUT_FILENO);
                ::close(nowhere);
            }
            ::dup2(out[1], watched);
            ::close(out[0]);
            ::close(out[1]);
            for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
            ::setenv("HOME", home.Path("home").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", home.Path("config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", home.Path("data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", home.Path("cache").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("TMPDIR", home.Temp().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            for (const int signalNumber : ignored) ::signal(signalNumber, SIG_IGN);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
    }
    ~ProgramRun() {
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out >= 0) ::close(m_out);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Reads lines until one equals line; false at the end of the output.
    bool WaitFor(const std::string& line) {
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                const std::string got = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                m_lines.push_back(got);
                if (got == line) return true;
                continue;
            }
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0) return false;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // The rest of the output, up to its end.
    std::string Rest() {
        std::string rest = m_buffer;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(m_out, chunk, sizeof chunk)) > 0) rest.append(chunk, n);
        m_buffer.clear();
        return rest;
    }
    void Signal(int number) { ::kill(m_pid, number); }
    // The exit status; 128 + n for a process killed by signal n.
    int Wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_waited = false;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

// A run of the program; database: another copy of the store, as a second
// run cannot open the file the first holds.
std::unique_ptr<ProgramRun> StartProgram(const std::string& goal, const std::string& runtime,
                                         const std::string& database = TheHome().Database(),
                                         const std::vector<int>& ignored = {}) {
    return std::make_unique<ProgramRun>(
        std::vector<std::string>{VALDOR_SIGNAL_RUN, database, TheHome().Temp(), goal}, runtime,
        std::vector<std::pair<std::string, std::string>>{}, STDOUT_FILENO, ignored);
}

// Everything below the folder: files, links and folders, as relative paths;
// "TempBkp" itself, which stays by design when empty, is left out.
std::vector<std::string> Contents(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::end(it);
         it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (relative != "TempBkp") found.push_back(relative);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void EmptyTemp() {
    for (const auto& entry : fs::directory_iterator(TheHome().Temp())) fs::remove_all(entry);
}

struct SignalCase {
    const char* name;
    const char* goal;  // the state the program is in when the signal comes
    int signal;
};

[[maybe_unused]] static void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminationSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignalTest, EndsThroughTheNormalExitAndLeavesTheTempPathClean) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    const SignalCase& c = GetParam();
    const std::string runtime = TheHome().Runtime(c.name);
    auto run = StartProgram(c.goal, runtime);
    ASSERT_TRUE(run->WaitFor(c.goal)) << "never reached " << c.goal;
    if (std::string(c.goal) != "wizard") {
        // What the preview wrote is there to be removed.
        EXPECT_FALSE(Contents(TheHome().Temp()).empty());
    }
    run->Signal(c.signal);
    const std::string rest = run->Rest();
    EXPECT_EQ(run->Wait(), 128 + c.signal);
    if (std::string(c.goal) == "listing") {
        // The listing was cut short, not waited for.
        const size_t at = rest.find("rows ");
        ASSERT_NE(at, std::string::npos) << rest;
        EXPECT_LT(std::stoi(rest.substr(at + 5)), kArchiveMessages) << rest;
    }
    EXPECT_EQ(Contents(TheHome().Temp()), std::vector<std::string>{});
    EXPECT_EQ(Contents(runtime), std::vector<std::string>{}) << "the instance lock stays";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminationSignalTest,
    ::testing::Values(SignalCase{"TermMidListingWithAPreviewShown", "listing", SIGTERM},
                      SignalCase{"TermWithAPreviewShown", "preview", SIGTERM},
                      SignalCase{"HangUpWithAPreviewShown", "preview", SIGHUP},
                      SignalCase{"InterruptWithAPreviewShown", "preview", SIGINT},
                      SignalCase{"TermWithTheWizardOpen", "wizard", SIGTERM}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folders in the temporary folder that are named as the program names
// its private folders.
std::vector<std::string> PrivateFolders(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(TheHome().Temp())) {
        const std::string name = entry.path().filename().string();
        if (platform::IsTempFolderName(name, prefix) && IsFolder(entry.path().string()))
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> NumberedFolders() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(TheHome().Temp() + "/TempBkp"))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Leftovers, OfAKilledRunGoAtTheNextStartWhileALiveRunsStay) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    const std::string temp = TheHome().Temp();
    // A live run, with a preview shown: "TempBkp" is its work folder.
    auto live = StartProgram("preview", TheHome().Runtime("live"));
    ASSERT_TRUE(live->WaitFor("preview"));
    const std::vector<std::string> liveFolders = PrivateFolders("valdor-");
    ASSERT_EQ(liveFolders.size(), 1u);

    // A second run, killed outright with its preview's files written.
    {
        const std::string copy = TheHome().Path("db/copy.edb");
        fs::copy_file(TheHome().Database(), copy, fs::copy_options::overwrite_existing);
        auto killed = StartProgram("preview", TheHome().Runtime("killed"), copy);
        ASSERT_TRUE(killed->WaitFor("preview"));
        killed->Signal(SIGKILL);
        EXPECT_EQ(killed->Wait(), 1000 + SIGKILL);
    }
    ASSERT_EQ(PrivateFolders("valdor-").size(), 2u);
    ASSERT_EQ(NumberedFolders(), (std::vector<std::string>{"((0))", "CommonFunctions"}));
    ASSERT_FALSE(fs::is_empty(temp + "/TempBkp/((0))/CommonFunctions"));

    // Look-alikes that the program did not make, or not as it makes them.
    const std::string outside = TheHome().Path("outside");
    fs::create_directories(outside + "/keep");
    std::ofstream(outside + "/keep/mail.eml") << "x";
    fs::create_directory_symlink(outside, temp + "/valdor-LiNk00");
    fs::create_directory_symlink(outside, temp + "/TempBkp/((8))");
    std::ofstream(temp + "/valdor-file00") << "x";
    fs::create_directory(temp + "/valdor-open00");
    ::chmod((temp + "/valdor-open00").c_str(), 0755);
    fs::create_directory(temp + "/valdor-shortname");
    ::chmod((temp + "/valdor-shortname").c_str(), 0700);
    fs::create_directory(temp + "/TempBkp/((9))");
    ::chmod((temp + "/TempBkp/((9))").c_str(), 0750);
    fs::create_directory(temp + "/mine");
    ::chmod((temp + "/mine").c_str(), 0700);
    const std::vector<std::string> lookAlikes = {"mine", "valdor-LiNk00", "valdor-file00",
                                                 "valdor-open00", "valdor-shortname"};

    // The next start: the killed run's folders go, the live run's and the
    // look-alikes stay.
    auto next = StartProgram("wizard", TheHome().Runtime("next"));
    ASSERT_TRUE(next->WaitFor("wizard"));
    std::vector<std::string> staying = liveFolders;
    staying.push_back("valdor-open00");  // open to others: not made by the program
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(PrivateFolders("valdor-"), staying);
    EXPECT_EQ(NumberedFolders(), (std::vector<std::string>{"((8))", "((9))", "CommonFunctions"}));
    EXPECT_FALSE(fs::is_empty(temp + "/TempBkp/CommonFunctions")) << "the live run's files";
    for (const std::string& name : lookAlikes)
        EXPECT_TRUE(fs::exists(fs::symlink_status(temp + "/" + name))) << name;
    EXPECT_TRUE(fs::exists(outside + "/keep/mail.eml"));

    next->Signal(SIGTERM);
    EXPECT_EQ(next->Wait(), 128 + SIGTERM);
    live->Signal(SIGTERM);
    EXPECT_EQ(live->Wait(), 128 + SIGTERM);
    for (const std::string& name : lookAlikes) fs::remove_all(temp + "/" + name);
    fs::remove(temp + "/TempBkp/((8))");
    fs::remove(temp + "/TempBkp/((9))");
    EXPECT_EQ(Contents(temp), std::vector<std::string>{});
}

// The folders named as the program names its own that hold the program's
// mark: a run's, once it has marked them.
std::vector<std::string> MarkedFolders(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& name : PrivateFolders(prefix))
        if (fs::exists(TheHome().Temp() + "/" + name + "/" + platform::kRunMarkName))
            found.push_back(name);
    return found;
}

// A run killed with a preview shown, working in a temporary folder chosen
// in the wizard, leaves its files there and in the temporary folder: the next
// start removes them. Folders of the user's own, named and made private as
// the program's are, stay exactly as they were through a start and a dump.
TEST(Leftovers, OfAKilledRunInAChosenFolderGoWhileTheUsersOwnStay) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    const std::string temp = TheHome().Temp();
    const std::string chosen = TheHome().Path("chosen");
    fs::remove_all(chosen);
    fs::create_directory(chosen);
    std::map<std::string, std::map<std::string, std::string>> users;
    for (const std::string& path :
         {temp + "/valdor-export", temp + "/valdor-backup", temp + "/store_dump.photos",
          temp + "/TempBkp/photos", temp + "/TempBkp/((7))", chosen + "/TempBkp/photos",
          chosen + "/TempBkp/((7))", chosen + "/TempBkp/CommonFunctions"}) {
        fs::create_directories(fs::path(path).parent_path());
        ::chmod(fs::path(path).parent_path().c_str(), 0700);
        MakeUserFolder(path);
        users[path] = FolderSnapshot(path);
    }
    auto usersAsTheyWere = [&] {
        for (const auto& [path, before] : users) EXPECT_EQ(FolderSnapshot(path), before) << path;
    };

    {
        const std::string copy = TheHome().Path("db/chosen.edb");
        fs::copy_file(TheHome().Database(), copy, fs::copy_options::overwrite_existing);
        ProgramRun killed({VALDOR_SIGNAL_RUN, copy, chosen, "preview"},
                          TheHome().Runtime("chosen-killed"));
        ASSERT_TRUE(killed.WaitFor("preview"));
        killed.Signal(SIGKILL);
        EXPECT_EQ(killed.Wait(), 1000 + SIGKILL);
    }
    ASSERT_FALSE(fs::is_empty(chosen + "/TempBkp/((0))/CommonFunctions"));
    ASSERT_EQ(MarkedFolders("valdor-").size(), 1u);

    auto next = StartProgram("wizard", TheHome().Runtime("chosen-next"));
    ASSERT_TRUE(next->WaitFor("wizard"));
    next->Signal(SIGTERM);
    EXPECT_EQ(next->Wait(), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(chosen + "/TempBkp/((0))"));
    EXPECT_TRUE(fs::is_directory(chosen + "/TempBkp"));
    EXPECT_EQ(MarkedFolders("valdor-"), std::vector<std::string>{});
    usersAsTheyWere();

    ProgramRun dump({VALDOR_STORE_DUMP, TheHome().Database()}, TheHome().Runtime("chosen-dump"));
    dump.Rest();
    EXPECT_EQ(dump.Wait(), 0);
    usersAsTheyWere();
    for (const auto& [path, before] : users) fs::remove_all(path);
    fs::remove_all(chosen);
}

// The headless dump removes its folders when a signal ends it, and what a
// killed dump left goes with the next dump's start.
TEST(Leftovers, OfTheDumpGoWithItsEndAndItsNextStart) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    const std::string runtime = TheHome().Runtime("dump");
    // Killed outright: its folders stay for now (the dump is caught once both
    // its folders are marked, or after its end: both leave the case sound; a
    // folder caught between its making and its mark is never taken for ours).
    {
        ProgramRun killed({VALDOR_STORE_DUMP, TheHome().Database()}, runtime);
        for (int i = 0;
             i < 2000 && (MarkedFolders("store_dump.").empty() || MarkedFolders("valdor-").empty());
             ++i)
            ::usleep(1000);
        killed.Signal(SIGKILL);
        killed.Wait();
    }
    std::ofstream(TheHome().Temp() + "/store_dump.notour") << "x";
    {
        ProgramRun ended({VALDOR_STORE_DUMP, TheHome().Database()}, runtime);
        for (int i = 0; i < 2000 && PrivateFolders("store_dump.").size() < 2; ++i) ::usleep(1000);
        ended.Signal(SIGTERM);
        ended.Rest();
        const int status = ended.Wait();
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
    }
    EXPECT_EQ(Contents(TheHome().Temp()), std::vector<std::string>{"store_dump.notour"});
    fs::remove(TheHome().Temp() + "/store_dump.notour");
}

// A second signal while the first is being handled ends the program at
// once: the exit the first began may be what takes long. The run holds its
// handling of the first until then.
TEST(SecondSignal, EndsTheProgramWhileTheFirstIsHandled) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    auto run = StartProgram("held", TheHome().Runtime("held"));
    ASSERT_TRUE(run->WaitFor("wizard"));
    run->Signal(SIGINT);
    ASSERT_TRUE(run->WaitFor("handling"));
    run->Signal(SIGINT);
    EXPECT_EQ(run->Wait(), 1000 + SIGINT);
    EmptyTemp();
}

// The headless dump's extraction of the mail with its attachment; the
// variable names the places where it holds until a signal comes.
std::unique_ptr<ProgramRun> StartExtraction(const std::string& holds,
                                            const std::vector<int>& ignored = {}) {
    // The key as the dump takes it: the message id's bytes as stored, in hex.
    char key[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(key + 2 * i, 3, "%02x",
                      static_cast<unsigned>((kPreviewedMail >> (8 * i)) & 0xFF));
    return std::make_unique<ProgramRun>(
        std::vector<std::string>{VALDOR_STORE_DUMP, "--extract", key, TheHome().Database()},
        TheHome().Runtime("extract"),
        std::vector<std::pair<std::string, std::string>>{{"STORE_DUMP_TEST_HOLD", holds}},
        STDERR_FILENO, ignored);
}

class DumpSignalTest : public ::testing::TestWithParam<SignalCase> {};

// A signal at any step of an extraction, up to the last step of the exit:
// the dump gives the signal's status, never success, and nothing it wrote
// stays.
TEST_P(DumpSignalTest, AtEveryStepGivesTheSignalsStatusAndLeavesNothing) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    const SignalCase& c = GetParam();
    auto run = StartExtraction(c.goal);
    ASSERT_TRUE(run->WaitFor(c.goal));
    if (std::string(c.goal) != "exit") {
        EXPECT_FALSE(Contents(TheHome().Temp()).empty()) << "the dump's folders are there";
    }
    run->Signal(c.signal);
    EXPECT_EQ(run->Wait(), 128 + c.signal);
    EXPECT_EQ(Contents(TheHome().Temp()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpSignalTest,
    ::testing::Values(SignalCase{"TermDuringTheScan", "scan", SIGTERM},
                      SignalCase{"HangUpDuringTheListing", "listing", SIGHUP},
                      SignalCase{"Term", "extraction", SIGTERM},
                      SignalCase{"HangUp", "extraction", SIGHUP},
                      SignalCase{"Interrupt", "extraction", SIGINT},
                      SignalCase{"InterruptAsTheOutputIsWritten", "output", SIGINT},
                      SignalCase{"TermAsTheWorkFolderIsRemoved", "work-folder", SIGTERM},
                      SignalCase{"HangUpAsTheTempFolderIsRemoved", "temp-folder", SIGHUP},
                      SignalCase{"InterruptAtTheLastStepOfTheExit", "exit", SIGINT}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST(SecondSignal, EndsTheDumpWhileTheFirstIsHandled) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    auto run = StartExtraction("extraction ending");
    ASSERT_TRUE(run->WaitFor("extraction"));
    run->Signal(SIGINT);
    ASSERT_TRUE(run->WaitFor("ending"));
    run->Signal(SIGINT);
    EXPECT_EQ(run->Wait(), 1000 + SIGINT);
    EmptyTemp();
}

// A signal ignored when the run started (nohup, a script's background job)
// is still ignored once another signal was caught: only the caught ones get
// their default action back.
TEST(SecondSignal, ThatWasIgnoredAtStartIsStillIgnored) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    auto run = StartExtraction("extraction ending", {SIGINT});
    ASSERT_TRUE(run->WaitFor("extraction"));
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitFor("ending"));
    run->Signal(SIGINT);
    run->Signal(SIGHUP);
    EXPECT_EQ(run->Wait(), 1000 + SIGHUP);
    EmptyTemp();
}

struct IgnoredCase {
    const char* name;
    bool dump;    // the dump held in its extraction, else the program with its wizard open
    int ignored;  // ignored at start, then sent
};

[[maybe_unused]] static void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }

class IgnoredSignalTest : public ::testing::TestWithParam<IgnoredCase> {};

// A hang-up under nohup, or Ctrl+C for a script's background job, changes
// nothing: the run goes on, and the signal sent next is the one that ends
// it. Were the ignored signal caught, it would end the run first (it is
// sent first, and the lower number is delivered first).
TEST_P(IgnoredSignalTest, ChangesNothing) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    const IgnoredCase& c = GetParam();
    auto run = c.dump ? StartExtraction("extraction", {c.ignored})
                      : StartProgram("wizard", TheHome().Runtime(c.name), TheHome().Database(),
                                     {c.ignored});
    ASSERT_TRUE(run->WaitFor(c.dump ? "extraction" : "wizard"));
    run->Signal(c.ignored);
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(), 128 + SIGTERM);
    EXPECT_EQ(Contents(TheHome().Temp()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, IgnoredSignalTest,
                         ::testing::Values(IgnoredCase{"DumpUnderNohup", true, SIGHUP},
                                           IgnoredCase{"DumpInterruptIgnored", true, SIGINT},
                                           IgnoredCase{"ProgramUnderNohup", false, SIGHUP},
                                           IgnoredCase{"ProgramInterruptIgnored", false, SIGINT}),
                         [](const ::testing::TestParamInfo<IgnoredCase>& info) {
                             return std::string(info.param.name);
                         });

// A signal that comes after the window was closed, while the program ends
// (its work folders are removed, its objects destroyed): the program still
// ends with the signal's status, not with that of the close.
TEST(ProgramEnd, SignalledAfterTheWindowClosedGivesTheSignalsStatus) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    auto run = StartProgram("closed", TheHome().Runtime("closed"));
    ASSERT_TRUE(run->WaitFor("closed"));
    EXPECT_FALSE(Contents(TheHome().Temp()).empty()) << "the preview's files are there";
    run->Signal(SIGHUP);
    EXPECT_EQ(run->Wait(), 128 + SIGHUP);
    EXPECT_EQ(Contents(TheHome().Temp()), std::vector<std::string>{});
}

}  // namespace

// A dump whose output cannot be written (here a full disk) fails and says
// so, rather than ending 0 with its JSON cut short; its folders still go.
TEST(DumpOutput, ThatCannotBeWrittenIsAFailure) {
    ASSERT_TRUE(TheHome().ok);
    EmptyTemp();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int full = ::open("/dev/full", O_WRONLY);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        if (full < 0 || nowhere < 0) ::_exit(126);
        ::dup2(full, STDOUT_FILENO);
        ::dup2(nowhere, STDERR_FILENO);
        ::setenv("TMPDIR", TheHome().Temp().c_str(), 1);
        const std::string database = TheHome().Database();
        ::execl(VALDOR_STORE_DUMP, VALDOR_STORE_DUMP, database.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(Contents(TheHome().Temp()).empty());
}
