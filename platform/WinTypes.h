#pragma once
// The plain value types and result codes the system's code is written with.

#include <cstdint>

typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int32_t HRESULT;
typedef uint32_t COLORREF;
typedef uint8_t BYTE;
typedef uint16_t WORD;

// Result codes: zero is success, negative is failure.
constexpr HRESULT S_OK = 0;
// The three codes the audio code reports to the window carry the values its log lines show.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

inline bool FAILED(HRESULT hr) {
    return hr < 0;
}
inline bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}

struct RECT {
    int left, top, right, bottom;
};
