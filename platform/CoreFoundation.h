// The CoreFoundation calls of the first-build dialog. On Apple systems these are
// the system's own; elsewhere this small layer of ours stands in for them and
// shows the dialog with zenity, when there is a display to show it on.
#pragma once

#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#else
#include "CoreFoundationStandIn.h"
#endif
