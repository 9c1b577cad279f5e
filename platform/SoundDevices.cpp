/*
 * Lists capture devices to a callback by walking ALSA's name hints for PCM devices. The primary
 * device is offered before ALSA is asked; the hints are then filtered by direction and by
 * IsAlsaPluginOnly. The callback can stop the walk at any point.
 */
#include "platform/SoundDevices.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ALSA's own complaints about a configuration would land on the terminal.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// A device's identity for the callback: any stable, non-null address.
char s_Identities[256];

}  // namespace

bool IsAlsaPluginOnly(const char* szName) {
    static const char* const kPlugins[] = {"null",  "lavrate", "samplerate", "speexrate",
                                           "speex", "upmix",   "vdownmix",   "dmix"};
    const std::string base = std::string(szName).substr(0, std::strcspn(szName, ":"));
    // A variant counts only after an underscore: "speexrate_medium" matches "speexrate",
    // "speexratex" does not.
    for (const char* p : kPlugins)
        if (base == p || (base.rfind(p, 0) == 0 && base[std::strlen(p)] == '_')) return true;
    return false;
}

HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA pCallback, void* pContext) {
    if (!pCallback) return E_INVALIDARG;
    if (!pCallback(nullptr, "Primary Sound Capture Driver", "", pContext)) return S_OK;
    // The handler is global to the library, so both ways out below restore the default.
    snd_lib_error_set_handler(QuietAlsa);
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) {
        snd_lib_error_set_handler(nullptr);
        return E_FAIL;
    }
    int n = 0;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        // No IOID means both directions.
        const bool records = !ioid || std::strcmp(ioid, "Input") == 0;
        bool more = true;
        if (name && records && !IsAlsaPluginOnly(name)) {
            // Descriptions can span lines: "Card\nFront" becomes "Card,Front".
            std::string description = desc ? desc : name;
            for (char& c : description)
                if (c == '\n') c = ',';
            // The modulo keeps the address inside the array, whatever the number of devices.
            more = pCallback(&s_Identities[n % static_cast<int>(sizeof s_Identities)], description.c_str(),
                             name, pContext) != 0;
            ++n;
        }
        // Freed before the stop test, so an early end leaks nothing; the callback must copy any
        // text it keeps.
        std::free(name);
        std::free(desc);
        std::free(ioid);
        if (!more) break;
    }
    snd_device_name_free_hint(hints);
    snd_lib_error_set_handler(nullptr);
    return S_OK;
}
