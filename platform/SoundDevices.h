#pragma once
// The sound capture devices by name, as the DirectSound capture enumeration gave them: first the
// primary capture device (a null identity), then every ALSA PCM device that can record, with its
// description and its ALSA name as the "module".

#include "platform/Events.h"

typedef BOOL (*LPDSENUMCALLBACKA)(const void* pGuid, const char* szDescription, const char* szModule,
                                  void* pContext);

// S_OK, or E_FAIL when the device list cannot be read. The enumeration ends early when the callback
// returns 0.
HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA pCallback, void* pContext);
