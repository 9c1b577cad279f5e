#pragma once

// Makes the calling thread flush denormal floats to zero, as every audio thread does.
void SetFlushDenormals();
