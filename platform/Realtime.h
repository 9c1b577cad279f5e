#pragma once

// Makes the calling thread flush denormal floats to zero, as every audio thread does.
void SetFlushDenormals();
// True when the calling thread flushes denormal results and inputs to zero.
bool FlushesDenormals();

// Flushes denormals on the calling thread while it lives, then gives the thread its own mode back.
class CDenormalsFlushed {
public:
    CDenormalsFlushed();
    ~CDenormalsFlushed();
    CDenormalsFlushed(const CDenormalsFlushed&) = delete;
    CDenormalsFlushed& operator=(const CDenormalsFlushed&) = delete;

private:
    unsigned long long m_uSaved = 0;  // the control register as it was (MXCSR or FPCR)
};
