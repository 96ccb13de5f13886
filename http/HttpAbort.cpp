#include "http/HttpAbort.h"

#include <curl/curl.h>

void CHttpAbort::Raise() {
    m_bRaised.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    // A multi handle stays alive while it is watched: its transfer unwatches it first.
    for (void* pMulti : m_watched) {
        curl_multi_wakeup(pMulti);
    }
}

void CHttpAbort::Watch(void* pMulti) const {
    std::lock_guard lock(m_mutex);
    m_watched.insert(pMulti);
}

void CHttpAbort::Unwatch(void* pMulti) const {
    std::lock_guard lock(m_mutex);
    m_watched.erase(m_watched.find(pMulti));
}
