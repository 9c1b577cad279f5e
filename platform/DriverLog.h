#pragma once
// Lines the audio drivers of this layer write into the program's log. The layer has no log of its
// own: the audio start-up hands it the log's line writer before it loads a driver; until then the
// lines are dropped.

typedef void (*DriverLogProc)(const char* szLine);
void SetDriverLog(DriverLogProc pProc);
void DriverLog(const char* szLine);
