// The program's icon, shared by the window's title bar and the notification area, so its
// pixels are compiled in once.
#pragma once

#include <wx/icon.h>

wxIcon OrvelleIcon();
