// The notification-area icon of the background mode; its double click brings the dialog back.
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
