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
constexpr HRESULT E_FAIL = -1;
constexpr HRESULT E_INVALIDARG = -2;
constexpr HRESULT E_OUTOFMEMORY = -3;
constexpr HRESULT E_NOTIMPL = -4;
constexpr HRESULT E_ABORT = -5;
constexpr HRESULT CO_E_NOTINITIALIZED = -6;

inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
