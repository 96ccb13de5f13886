// The notification-area icon of the background mode; passes its double click to the dialog.
#pragma once

#include <wx/taskbar.h>

class COrvelleDlg;

class COrvelleTrayIcon : public wxTaskBarIcon {
public:
    // pDlg is not owned and outlives the icon (the dialog owns it).
    explicit COrvelleTrayIcon(COrvelleDlg* pDlg);

private:
    COrvelleDlg* m_pDlg;
};
