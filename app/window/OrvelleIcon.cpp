/*
 * Makes the program's icon from the XPM pixels compiled into the program.
 */
#include "app/window/OrvelleIcon.h"

#include "app/window/res/orvelle_icon.xpm"

wxIcon OrvelleIcon() {
    return wxIcon(orvelle_icon_xpm);
}
