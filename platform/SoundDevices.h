#pragma once
// The sound capture devices by name, as the DirectSound capture enumeration gave them: first the
// primary capture device (a null identity), then every ALSA PCM device that can record, with its
// description and its ALSA name as the "module". Plugins that are no device (null, the rate
// converters, the mixers) are left out.

#include "platform/Events.h"

typedef BOOL (*LPDSENUMCALLBACKA)(const void* pGuid, const char* szDescription, const char* szModule,
                                  void* pContext);

// S_OK, or E_FAIL when the device list cannot be read. The enumeration ends early when the callback
// returns 0.
HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA pCallback, void* pContext);

// True for the plugins ALSA's hints list beside the devices: the null device, the rate converters
// (lavrate, samplerate, speexrate and their variants, speex) and the channel mixers (upmix, vdownmix,
// dmix), by the name before any ":".
bool IsAlsaPluginOnly(const char* szName);
