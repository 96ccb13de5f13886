#include "app/window/OrvelleTrayIcon.h"

#include "app/window/OrvelleDlg.h"

COrvelleTrayIcon::COrvelleTrayIcon(COrvelleDlg* pDlg) : m_pDlg(pDlg) {
    // GTK makes this event out of presses wx did not handle, so a single click may come as one
    // and a double click as two; the dialog's answer (show the window) is the same each time.
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) { m_pDlg->ShowFromTray(); });
}
