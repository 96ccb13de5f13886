/*
 * Starts the program as a wxWidgets application whose application object is COrvelleApp.
 */
#include "app/OrvelleApp.h"

wxIMPLEMENT_APP(COrvelleApp);
