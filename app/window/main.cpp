/*
 * Program entry point: wxIMPLEMENT_APP supplies main, which creates and runs a COrvelleApp.
 */
#include "app/window/OrvelleApp.h"

wxIMPLEMENT_APP(COrvelleApp);
