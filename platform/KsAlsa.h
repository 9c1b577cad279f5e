#pragma once
// The kernel-streaming backend over ALSA. Every PCM device that ALSA's device hints list (a card's
// devices, and the PCMs of the user's ALSA configuration) is one device interface under
// KSCATEGORY_AUDIO, registered under KSCATEGORY_CAPTURE and KSCATEGORY_RENDER by the directions its
// hint names; "default" comes first, and the "null" device is left out unless it is named. Its
// filter has a render pin (playback) and a capture pin, each only when that stream opens, with one
// audio data range from the stream's hardware parameter ranges. A connected pin streams through a
// worker thread of its own: capture requests complete as soon as the device has filled them, render
// requests once the device has taken their frames out of its buffer, so the ALSA period is the
// request's size and the buffer holds the requests in flight. A paused render pin plays silence
// until it runs again. A device that stops delivering for two seconds or reports itself gone is
// lost for good (KsLostDevice).

#include <string>
#include <vector>

#include "platform/KsBackend.h"

IKsBackend* AlsaKsBackend();

// A PCM the user names that has no hint of its own; listed after the others, in both categories.
void KsAlsaAddDevice(const char* szName);

struct KsAlsaDevice {
    std::string name;         // as ALSA spells it, the filter's device path
    std::string description;  // the hint's description on one line
    bool capture;
    bool playback;
};
// The devices in the order of the device interfaces.
std::vector<KsAlsaDevice> KsAlsaDevices();
