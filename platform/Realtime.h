#pragma once

// Makes the calling thread flush denormal floats to zero, as every audio thread does.
void SetFlushDenormals();
// True when the calling thread flushes denormal results and inputs to zero.
bool FlushesDenormals();
