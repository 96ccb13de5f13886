// Runs the built orvelle-fetch as a child process in a given working directory, with its
// standard output and error captured in files of a folder of their own, and sends it Ctrl-C.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

struct CFetchRunResult {
    int nExitCode = -1;  // -1 when the process did not end with an exit code
    int nSignal = 0;     // the signal that ended it; 0 when it ended with an exit code
    std::string strOut;
    std::string strErr;
    double dSeconds = 0.0;
};

class CFetchProcess {
public:
    // strProgram: another program to start (looked up on PATH), such as one that starts the
    // command itself; empty: orvelle-fetch.
    CFetchProcess(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                  const std::string& strProgram = {});
    ~CFetchProcess();  // kills a child still running
    CFetchProcess(const CFetchProcess&) = delete;
    CFetchProcess& operator=(const CFetchProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Interrupt();  // SIGINT, as Ctrl-C sends it
    void Signal(int nSignal);
    // Waits until the child's standard error holds the text; false after timeoutMs.
    bool WaitForError(const std::string& piece, int timeoutMs) const;
    // What the child has written to its standard error so far.
    std::string ErrorSoFar() const;
    CFetchRunResult Wait();  // until the child ends

private:
    test_files::CTempFolder m_captures{"orvelle-fetch-out"};
    pid_t m_pid = -1;
    double m_dStart = 0.0;
};

// How long a test waits for the command to print or end before it gives up.
inline constexpr int kWaitLimitMs = 60000;

// The city rectangle of the README's examples: 25 tiles at level 5, 9 at level 6, 4 at level 7.
inline const std::vector<std::string> kCity = {"--west",      "116.2", "--north",     "40.1",
                                               "--east",      "116.6", "--south",     "39.8",
                                               "--min-level", "5",     "--max-level", "7"};
inline constexpr size_t kCityTiles = 38;

// The arguments of a, then those of b.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b);

// The lines of a text: its line feeds.
size_t LinesOf(const std::string& text);

// Regular files below folder with this extension (".png"), at any depth.
size_t FilesUnder(const std::filesystem::path& folder, const std::string& extension);

// One value of a query on an SQLite file, as text; "<error>" when it cannot be read.
std::string QueryOne(const std::filesystem::path& file, const std::string& sql);

// Starts the command, waits for it, gives what it printed and its exit code.
CFetchRunResult RunFetch(const std::filesystem::path& workDir,
                         const std::vector<std::string>& args);

// A fresh working folder and the demo tile server in this process, which the command's runs reach
// through --connect-to while their URLs stay as built: the fixture of the download tests. It
// owns the server.
class CServedFetchTest : public test_files::CTempWorkingDirTest {
protected:
    void SetUp() override;

    // "127.0.0.1:<port>" of the server.
    std::string ConnectTo() const;
    // --output save (m_save when not given) and --connect-to the server.
    std::vector<std::string> Common(const std::filesystem::path& save) const;
    std::vector<std::string> Common() const { return Common(m_save); }
    // A run of the command in the working folder, into save (m_save when not given).
    CFetchRunResult Fetch(const std::filesystem::path& save, const std::vector<std::string>& args);
    CFetchRunResult Fetch(const std::vector<std::string>& args) { return Fetch(m_save, args); }

    CTileServer m_server;
    const std::filesystem::path m_save = m_dir / "maps";
};
