#include "app/window/OrvelleApp.h"

#include "app/window/OrvelleDlg.h"
#include "platform/MemoryPolicy.h"

bool COrvelleApp::OnInit() {
    KeepFreedMemoryForReuse();
    return true;
}

// The process lives exactly as long as the dialog: its end, by any command, ends the program.
int COrvelleApp::OnRun() {
    auto* pDlg = new COrvelleDlg();
    SetTopWindow(pDlg);
    pDlg->RunDialog();
    pDlg->Destroy();
    return 0;
}
