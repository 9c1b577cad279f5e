#pragma once
// Copies the block into a buffer of its own.

#include "dsp/SampleBuffer.h"

class CEmpty {
public:
    CSampleBuffer m_fOutput;

    int Init();
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
