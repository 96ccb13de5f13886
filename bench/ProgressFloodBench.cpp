// How the window copes with a flood of progress reports: worker threads post reports through
// the dialog's report receiver into the shown dialog while a 10 ms timer counts its firings on the
// UI thread. Reports the posting rate, the timer's firing rate and its longest gap from the first
// report until "Completed" is on the bar, and the time from the last report posted to
// "Completed". Three loads: reports at full speed, twenty times as many at full speed, and a
// steady feed like a fast download.
// Needs a display: run it under xvfb-run -a.
//
//   progress_flood_bench [reports=100000] [threads=4]
#include <stdlib.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/window/OrvelleDlg.h"
#include "engine/run/MissionProgress.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Counts its firings and, at each firing and each idle time of the dialog, watches for the end
// of the run: "Completed" on the bar and DownLoad enabled again (the bar keeps the text of the
// previous run until the first report).
class CProbe : public wxTimer {
public:
    CProbe(wxWindow* pBar, wxWindow* pDownload) : m_pBar(pBar), m_pDownload(pDownload) {}

    void Arm(wxEventLoopBase* pLoop) {
        m_pLoop = pLoop;
        m_ticks.clear();
        m_completed = Clock::time_point();
    }
    void Notify() override {
        m_ticks.push_back(Clock::now());
        CheckCompleted();
    }
    void CheckCompleted() {
        if (m_completed == Clock::time_point() && m_pDownload->IsEnabled() &&
            m_pBar->GetLabel() == "Completed") {
            m_completed = Clock::now();
            m_pLoop->ScheduleExit();
        }
    }
    const std::vector<Clock::time_point>& Ticks() const { return m_ticks; }
    Clock::time_point Completed() const { return m_completed; }

private:
    wxWindow* m_pBar;
    wxWindow* m_pDownload;
    wxEventLoopBase* m_pLoop = nullptr;
    std::vector<Clock::time_point> m_ticks;
    Clock::time_point m_completed;
};

struct CLoad {
    const char* name;
    int reports;
    int threads;
    int perThreadPerSecond;  // 0: full speed
};

// Posts reports count..count+n through the receiver, paced or at full speed; gives the time
// the last one was posted.
Clock::time_point PostReports(IMissionProgress& receiver, std::atomic<int32_t>& count, int n,
                              int perSecond) {
    constexpr int kBatch = 50;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (perSecond > 0 && i % kBatch == 0) {
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(int64_t{i} * 1000000 / perSecond));
        }
        CMissionReport report;
        report.nCount = count.fetch_add(1) + 1;
        receiver.OnTileReported(report);
    }
    return Clock::now();
}

void RunLoad(COrvelleDlg& dlg, CProbe& probe, const CLoad& load) {
    const int total = load.reports / load.threads * load.threads;
    dlg.BeginReportRun(total);
    wxGUIEventLoop loop;
    probe.Arm(&loop);
    std::atomic<int32_t> count{0};
    std::vector<Clock::time_point> lastPosts(load.threads);
    const auto start = Clock::now();
    std::vector<std::thread> posters;
    for (int t = 0; t < load.threads; ++t) {
        posters.emplace_back([&, t] {
            lastPosts[t] = PostReports(dlg.ReportReceiver(), count, total / load.threads,
                                       load.perThreadPerSecond);
        });
    }
    loop.Run();
    for (std::thread& poster : posters) {
        poster.join();
    }
    const auto lastPost = *std::max_element(lastPosts.begin(), lastPosts.end());
    const auto completed = probe.Completed();

    // Firings from the first report to completion; gaps include the one spanning the start.
    int firings = 0;
    double longestGapMs = 0;
    Clock::time_point previous = start;
    for (const auto& tick : probe.Ticks()) {
        if (tick < start) {
            previous = tick;
            continue;
        }
        ++firings;
        longestGapMs = std::max(longestGapMs, Ms(tick - previous));
        previous = tick;
    }
    longestGapMs = std::max(longestGapMs, Ms(completed - previous));
    const double floodMs = Ms(completed - start);
    std::printf("%-10s %8d %9.0f %9.1f %9.1f %11.1f %8.1f %12.1f\n", load.name, total,
                total / (Ms(lastPost - start) / 1000), Ms(lastPost - start), floodMs,
                firings / (floodMs / 1000), longestGapMs, Ms(completed - lastPost));
}

// Lets the window reach the screen and settle between loads.
void Settle(wxWindow& window, int ms) {
    wxGUIEventLoop loop;
    wxTimer end;
    end.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.ScheduleExit(); });
    end.StartOnce(ms);
    loop.Run();
    window.Update();
}

}  // namespace

int main(int argc, char** argv) {
    const int reports = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run -a\n");
        return 1;
    }
    // The dialog reads and may write its settings in the working folder: use a scratch one.
    const auto folder = std::filesystem::temp_directory_path() / "orvelle-flood-bench";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    {
        auto* pDlg = new COrvelleDlg();
        pDlg->Show();
        Settle(*pDlg, 300);
        CProbe probe(pDlg->FindWindow(IDC_PROGRESS), pDlg->FindWindow(IDC_DOWNLOAD));
        pDlg->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
            probe.CheckCompleted();
            event.Skip();
        });
        probe.Start(10);

        std::printf("%-10s %8s %9s %9s %9s %11s %8s %12s\n", "load", "reports", "posted/s",
                    "post ms", "run ms", "timer Hz", "gap ms", "completed ms");
        const CLoad loads[] = {
            {"burst", reports, threads, 0},
            {"long burst", reports * 20, threads, 0},
            {"steady", reports / 2, threads, 20000 / threads},
        };
        for (const CLoad& load : loads) {
            for (int round = 0; round < 3; ++round) {
                RunLoad(*pDlg, probe, load);
                Settle(*pDlg, 200);
            }
        }
        std::printf(
            "(timer Hz: firings of the 10 ms timer per second, ideal 100; gap: longest "
            "time between two firings; completed: last report posted to \"Completed\")\n");
        probe.Stop();
        pDlg->Destroy();
        wxTheApp->ProcessIdle();
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    wxEntryCleanup();
    return 0;
}
