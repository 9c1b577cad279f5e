/*
 * Makes a thread's floating-point unit treat denormals as zero, through MXCSR on x86 and FPCR on
 * 64-bit ARM. Both registers belong to the thread, so a setting made here does not reach threads
 * that are already running. On other processors the setters change nothing and the query answers
 * true.
 */
#include "platform/Realtime.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

#if defined(__aarch64__)
// The FPCR's flush-to-zero bit: denormal results and inputs become zero.
constexpr unsigned long long kFpcrFlushToZero = 1ull << 24;

unsigned long long ReadFpcr() {
    unsigned long long fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
}

void WriteFpcr(unsigned long long fpcr) {
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
}
#endif

}  // namespace

void SetFlushDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#elif defined(__aarch64__)
    WriteFpcr(ReadFpcr() | kFpcrFlushToZero);
#endif
}

bool FlushesDenormals() {
#if defined(__SSE__) || defined(__x86_64__)
    return _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON &&
           _MM_GET_DENORMALS_ZERO_MODE() == _MM_DENORMALS_ZERO_ON;
#elif defined(__aarch64__)
    return (ReadFpcr() & kFpcrFlushToZero) != 0;
#else
    return true;
#endif
}

CDenormalsFlushed::CDenormalsFlushed() {
#if defined(__SSE__) || defined(__x86_64__)
    m_uSaved = _mm_getcsr();
    // ORs the two bits in, so the rounding mode and exception masks of the thread stay as they
    // were.
    _mm_setcsr(static_cast<unsigned>(m_uSaved) | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
#elif defined(__aarch64__)
    m_uSaved = ReadFpcr();
    WriteFpcr(m_uSaved | kFpcrFlushToZero);
#endif
}

CDenormalsFlushed::~CDenormalsFlushed() {
#if defined(__SSE__) || defined(__x86_64__)
    // Puts back the whole register, not just two bits, so nested guards unwind correctly in
    // reverse order.
    _mm_setcsr(static_cast<unsigned>(m_uSaved));
#elif defined(__aarch64__)
    WriteFpcr(m_uSaved);
#endif
}
