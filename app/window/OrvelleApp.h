// The application object: shows the one dialog and ends the program when the dialog ends.
#pragma once

#include <wx/app.h>

class COrvelleApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
};
