// The hold of a run on its save folder, so that two runs never write one folder unawares: a
// run holds the folder alone, while the shards of one run share it. The viewer page's list of
// runs is read, added to and written whole under a lock of its own, which every copy ending
// its run takes in turn.
#pragma once

#include <memory>
#include <string>

#include "platform/FolderLock.h"
#include "platform/Result.h"

// Takes the run's hold on the folder (made when missing), which lasts as long as the result. The
// failure when another run holds it names that run's process. A folder that cannot hold the
// lock file is not refused here: the run then meets, and reports, the same trouble.
CResult<std::unique_ptr<CFolderLock>> HoldSaveFolder(const std::wstring& strSaveFolder,
                                                     bool bShard);

// Waits for and takes the lock of the folder's viewer page.
std::unique_ptr<CFolderLock> HoldViewerPage(const std::wstring& strSaveFolder);
