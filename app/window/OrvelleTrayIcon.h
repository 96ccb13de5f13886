// The notification-area icon of the background mode: its tooltip follows the run's progress,
// its double click brings the dialog back and its menu offers Show, Stop and Exit.
#pragma once

#include <wx/taskbar.h>

class COrvelleDlg;
class wxMenu;

class COrvelleTrayIcon : public wxTaskBarIcon {
public:
    // pDlg is not owned and outlives the icon (the dialog owns it).
    explicit COrvelleTrayIcon(COrvelleDlg* pDlg);

    // Shows the icon with this tooltip, or changes the tooltip of the icon shown.
    void ShowTip(const wxString& tip);
    // The menu the icon opens: Show, Stop (only while a download runs) and Exit. The caller
    // owns it; its commands come to the icon.
    wxMenu* MakeMenu() const;

    // The menu's commands.
    enum : int { ID_SHOW = 2000, ID_STOP, ID_EXIT };

protected:
    wxMenu* CreatePopupMenu() override { return MakeMenu(); }

private:
    COrvelleDlg* m_pDlg;
    wxString m_strTip;
};
