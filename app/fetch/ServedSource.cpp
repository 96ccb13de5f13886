/*
 * Wraps a tile store so that a failing file does not stop the server. A read that reports
 * Unreadable drops the store (Broke), and later calls to Store reopen it from the path through
 * OpenTileStore at most once per kReopenPause. Store hands out a shared_ptr, so a thread still
 * reading keeps its store alive while another thread drops it. The change to broken, and back to
 * working, is each printed once on standard error, tracked by m_bSaidBroken.
 */
#include "app/fetch/ServedSource.h"

#include <cstdio>

#include "platform/Utf8.h"

namespace {

// A broken source is tried again no more often than this, so that a stream of requests does
// not turn into a stream of opens.
constexpr std::chrono::seconds kReopenPause(1);

// The server's threads print here, outside the main thread's record of messages; one fprintf is
// one line, whole.
void Say(const std::string& strLine) {
    std::fprintf(stderr, "%s\n", strLine.c_str());
}

}  // namespace

CServedSource::CServedSource(std::string strName, std::filesystem::path path,
                             std::unique_ptr<ITileStore> pStore)
    : m_strName(std::move(strName)),
      m_path(std::move(path)),
      m_kind(pStore->Kind()),
      m_info(pStore->Info()),
      m_pStore(std::move(pStore)) {
    // The store's own name wins; the URL name only fills in for an empty one.
    if (m_info.strName.empty()) {
        m_info.strName = m_strName;
    }
}

ETileRead CServedSource::Tile(int32_t nZoom, int64_t nX, int64_t nY, std::string& bytes) {
    // The local copy keeps this store alive through the read even if another thread's Broke resets
    // m_pStore meanwhile.
    const std::shared_ptr<ITileStore> pStore = Store();
    if (!pStore) {
        return ETileRead::Unreadable;
    }
    const ETileRead eRead = pStore->Tile(nZoom, nX, nY, bytes);
    if (eRead == ETileRead::Unreadable) {
        Broke();
    } else {
        Works();
    }
    return eRead;
}

bool CServedSource::Readable() {
    return Store() != nullptr;
}

std::shared_ptr<ITileStore> CServedSource::Store() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // With a store present, or a try made under a second ago, the current pointer is returned as
    // it is, possibly nullptr. A default m_lastTry lies far in the past, so the first broken call
    // tries at once.
    if (m_pStore || std::chrono::steady_clock::now() - m_lastTry < kReopenPause) {
        return m_pStore;
    }
    m_lastTry = std::chrono::steady_clock::now();
    // m_lastTry is set before unlocking, so other threads calling within the pause get nullptr
    // instead of opening too. The open itself runs unlocked so that it blocks no other caller.
    lock.unlock();
    CResult<std::unique_ptr<ITileStore>> opened = OpenTileStore(m_path);
    lock.lock();
    // If another thread installed a store while this one was opening, that store is kept and this
    // one is discarded.
    if (opened && !m_pStore) {
        m_pStore = std::move(opened.Value());
    }
    return m_pStore;
}

void CServedSource::Broke() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pStore.reset();
    m_lastTry = std::chrono::steady_clock::now();
    if (!m_bSaidBroken) {
        m_bSaidBroken = true;
        Say(std::string("The ") + m_kind + " " + Utf8OfPath(m_path) +
            " can no longer be read (cut short, changed or removed): its requests are answered "
            "503 until it is whole again");
    }
}

void CServedSource::Works() {
    // The lock-free check keeps the usual successful read from taking the mutex. The recheck under
    // the lock stops two threads from both printing the recovery.
    if (!m_bSaidBroken.load()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bSaidBroken) {
        m_bSaidBroken = false;
        Say(std::string("The ") + m_kind + " " + Utf8OfPath(m_path) + " reads again: serving it");
    }
}
