// One source of a running server: its name in URLs, its path, and the store it is read through.
// A store that can no longer be read is said on standard error and dropped; requests are then
// refused (503) while it is reopened at most once a second, and when a read works again that is
// said too. Called from the server's threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "export/TileStore.h"

class CServedSource {
public:
    CServedSource(std::string strName, std::filesystem::path path,
                  std::unique_ptr<ITileStore> pStore);

    const std::string& Name() const { return m_strName; }
    const std::filesystem::path& Path() const { return m_path; }
    const char* Kind() const { return m_kind; }
    // As it was when first opened; the name given when its maker left none.
    const CTileStoreInfo& Info() const { return m_info; }

    // Unreadable while the source is broken.
    ETileRead Tile(int32_t nZoom, int64_t nX, int64_t nY, std::string& bytes);

    // Whether the source reads now (reopening it when due).
    bool Readable();

private:
    std::shared_ptr<ITileStore> Store();
    void Broke();
    void Works();

    const std::string m_strName;
    const std::filesystem::path m_path;
    const char* const m_kind;
    CTileStoreInfo m_info;
    std::mutex m_mutex;                      // guards what follows
    std::shared_ptr<ITileStore> m_pStore;    // nullptr while broken
    std::atomic<bool> m_bSaidBroken{false};  // read without the lock on every request
    std::chrono::steady_clock::time_point m_lastTry;
};
