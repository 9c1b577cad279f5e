#pragma once
// The first-start marker: a small file beside Settings.dat that the program creates on its first
// start, so the first-run screens are shown once. It holds the version that made it.

extern const char* const kFirstStartMarker;  // "FirstStart.dat"

// 1 when the marker was missing (this is the first start); the marker is made then. 0 when it
// exists, and also when it cannot be made (the screens would otherwise come back at every start).
int CheckFirstStart();
