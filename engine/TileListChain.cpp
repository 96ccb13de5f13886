/*
 * The constructor opens and checks each list in order, summing their tile counts and keeping the
 * first non-empty error. Next then drains the lists one after another.
 */
#include "engine/TileListChain.h"

CTileListChain::CTileListChain(const std::vector<std::wstring>& paths,
                               const std::function<bool()>& bCancelled) {
    for (const std::wstring& strPath : paths) {
        m_lists.push_back(std::make_unique<CTileListFile>(strPath, bCancelled));
        // Once one list reports a cancel, the flag stays set; later lists are still opened.
        m_bCancelled = m_bCancelled || m_lists.back()->WasCancelled();
        if (m_strError.empty()) {
            m_strError = m_lists.back()->Error();
        }
        m_nTiles += m_lists.back()->TileCount();
    }
}

bool CTileListChain::Next(CTileIndex& tile) {
    // m_nCurrent moves only past an exhausted list, so after the last list every Next returns
    // false at once.
    for (; m_nCurrent < m_lists.size(); ++m_nCurrent) {
        if (m_lists[m_nCurrent]->Next(tile)) {
            return true;
        }
    }
    return false;
}
