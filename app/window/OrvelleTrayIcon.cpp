#include "app/window/OrvelleTrayIcon.h"

#include <wx/menu.h>

#include "app/window/OrvelleDlg.h"
#include "app/window/OrvelleIcon.h"

COrvelleTrayIcon::COrvelleTrayIcon(COrvelleDlg* pDlg) : m_pDlg(pDlg) {
    // GTK makes this event out of presses wx did not handle, so a single click may come as one
    // and a double click as two; the dialog's answer (show the window) is the same each time.
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) { m_pDlg->ShowFromTray(); });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pDlg->ShowFromTray(); }, ID_SHOW);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pDlg->OnStop(); }, ID_STOP);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pDlg->QuitFromTray(); }, ID_EXIT);
}

// The icon is set again only when the text changed: the bar's text comes at the screen's pace.
void COrvelleTrayIcon::ShowTip(const wxString& tip) {
    if (tip == m_strTip && IsIconInstalled()) {
        return;
    }
    m_strTip = tip;
    SetIcon(OrvelleIcon(), tip);
}

wxMenu* COrvelleTrayIcon::MakeMenu() const {
    auto* pMenu = new wxMenu;
    pMenu->Append(ID_SHOW, "&Show");
    pMenu->Append(ID_STOP, "S&top");
    pMenu->Enable(ID_STOP, m_pDlg->IsRunning());
    pMenu->AppendSeparator();
    pMenu->Append(ID_EXIT, "E&xit");
    return pMenu;
}
