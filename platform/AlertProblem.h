// Why the last alert was not shown, for a user who asks: a few words, or "" where
// the system's own alert does not say.
#pragma once

#ifdef __APPLE__
inline const char* whyTheAlertWasNotShown() { return ""; }
#else
const char* whyTheAlertWasNotShown();
#endif
