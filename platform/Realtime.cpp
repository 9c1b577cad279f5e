#include "platform/Realtime.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

void SetFlushDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}

bool FlushesDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    return _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON &&
           _MM_GET_DENORMALS_ZERO_MODE() == _MM_DENORMALS_ZERO_ON;
#else
    return true;
#endif
}

CDenormalsFlushed::CDenormalsFlushed() {
#if defined(__SSE__) || defined(__x86_64__)
    m_uSaved = _mm_getcsr();
    _mm_setcsr(m_uSaved | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
#endif
}

CDenormalsFlushed::~CDenormalsFlushed() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(m_uSaved);
#endif
}
