// The hold of a run on its save folder, so that two runs never write one folder unawares: a
// run holds the folder alone, while the shards of one run share it. The viewer page's list of
// runs is read, added to and written whole under a lock of its own, which every copy ending
// its run takes in turn.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/tiles/TileShard.h"
#include "platform/FolderLock.h"
#include "platform/Result.h"

// Takes the run's hold on the folder (made when missing), which lasts as long as the result. The
// failure when another run holds it names that run's process; a lock file that cannot be opened
// (a folder or a link in its place, a file without permission) is named with the reason, as a
// run without its lock could share the folder unawares. A folder that cannot hold the lock file
// at all is not refused here: the run then meets, and reports, the same trouble.
CResult<std::unique_ptr<CFolderLock>> HoldSaveFolder(const std::filesystem::path& saveFolder,
                                                     bool bShard);

// Takes the hold of one shard of one run alone, so that a shard started twice by mistake is
// refused rather than fetch its tiles twice over. strRunKey tells the run from other runs that
// share the folder (file-name characters only).
CResult<std::unique_ptr<CFolderLock>> HoldShard(const std::filesystem::path& saveFolder,
                                                const CShard& shard, const std::string& strRunKey);

// "Cannot take the lock <file>: <why>; ...", for a lock file that could not be opened.
std::string LockProblemText(const std::filesystem::path& lockFile, const CFolderLock& lock);

// The page's lock file in the folder.
std::filesystem::path PageLockPath(const std::filesystem::path& saveFolder);

// Waits for and takes the lock of the folder's viewer page; Held() says whether it could be.
std::unique_ptr<CFolderLock> HoldViewerPage(const std::filesystem::path& saveFolder);
