#include "FetchProcess.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace {

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CFetchProcess::CFetchProcess(const std::filesystem::path& workDir,
                             const std::vector<std::string>& args, const std::string& strProgram) {
    std::vector<std::string> argv = {strProgram.empty() ? ORVELLE_FETCH_BINARY : strProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    const std::string outPath = (m_captures.Path() / "stdout.txt").string();
    const std::string errPath = (m_captures.Path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    m_dStart = NowSeconds();
    if (posix_spawnp(&m_pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

CFetchProcess::~CFetchProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void CFetchProcess::Interrupt() {
    Signal(SIGINT);
}

void CFetchProcess::Signal(int nSignal) {
    if (m_pid > 0) {
        kill(m_pid, nSignal);
    }
}

// The child's output is a file, which has no event to wait on: it is read every 20 ms.
bool CFetchProcess::WaitForError(const std::string& piece, int timeoutMs) const {
    const double dEnd = NowSeconds() + timeoutMs / 1000.0;
    while (test_files::ReadFile(m_captures.Path() / "stderr.txt").find(piece) ==
           std::string::npos) {
        if (NowSeconds() > dEnd) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string CFetchProcess::ErrorSoFar() const {
    return test_files::ReadFile(m_captures.Path() / "stderr.txt");
}

CFetchRunResult CFetchProcess::Wait() {
    CFetchRunResult result;
    if (m_pid <= 0) {
        return result;
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    result.dSeconds = NowSeconds() - m_dStart;
    if (WIFEXITED(status)) {
        result.nExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.nSignal = WTERMSIG(status);
    }
    result.strOut = test_files::ReadFile(m_captures.Path() / "stdout.txt");
    result.strErr = test_files::ReadFile(m_captures.Path() / "stderr.txt");
    return result;
}

CFetchRunResult RunFetch(const std::filesystem::path& workDir,
                         const std::vector<std::string>& args) {
    CFetchProcess process(workDir, args);
    return process.Wait();
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

size_t LinesOf(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

size_t FilesUnder(const std::filesystem::path& folder, const std::string& extension) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        n += entry.is_regular_file() && entry.path().extension() == extension ? 1 : 0;
    }
    return n;
}

std::string QueryOne(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* pDb = nullptr;
    std::string value = "<error>";
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_open_v2(file.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(pDb, sql.c_str(), -1, &pStatement, nullptr) == SQLITE_OK &&
        sqlite3_step(pStatement) == SQLITE_ROW) {
        const char* p = static_cast<const char*>(sqlite3_column_blob(pStatement, 0));
        value.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(pStatement, 0)));
    }
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return value;
}

void CServedFetchTest::SetUp() {
    m_server.SetThreadCount(40);  // every worker of a run, and of its shards, may hold a request
    ASSERT_TRUE(m_server.Start());
}

std::string CServedFetchTest::ConnectTo() const {
    return "127.0.0.1:" + std::to_string(m_server.Port());
}

std::vector<std::string> CServedFetchTest::Common(const std::filesystem::path& save) const {
    return {"--output", save.string(), "--connect-to", ConnectTo()};
}

CFetchRunResult CServedFetchTest::Fetch(const std::filesystem::path& save,
                                        const std::vector<std::string>& args) {
    return RunFetch(m_dir, Join(Common(save), args));
}
