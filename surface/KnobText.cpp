/*
 * Turns a knob's value into display text by scaling it for its kind and passing numbers to one
 * shared formatter. Named kinds truncate the value and look it up in a table instead. The text is
 * emptied first, so a number without a name leaves an empty string.
 */
#include "surface/KnobText.h"

#include <cmath>
#include <cstdio>

#include "dsp/DspTables.h"

namespace {

void FormatNumber(float v, const char* unit, char* pText, int size) {
    // The choice is made before rounding: 999.999 still takes two decimals and prints as
    // "1000.00", while 1000 prints as " 1000".
    const char* format = std::fabs(v) >= 1000.0f ? "%5.0f" : "%5.2f";
    int n = std::snprintf(pText, static_cast<size_t>(size), format, static_cast<double>(v));
    // snprintf returns the length it wanted, so n < size proves the number fitted and pText + n is
    // inside the buffer; otherwise the unit is dropped.
    if (unit[0] && n >= 0 && n < size) std::snprintf(pText + n, static_cast<size_t>(size - n), " %s", unit);
}

}  // namespace

void FormatKnobValue(const CKnob& knob, const float* pParam, char* pText, int size) {
    if (!pText || size <= 0) return;
    pText[0] = 0;
    float v = knob.m_fValue;
    int whole = static_cast<int>(std::trunc(v));
    switch (knob.m_iKind) {
        case kKindPlain:
            FormatNumber(pParam ? *pParam : v, "", pText, size);
            break;
        case kKindMs:
            FormatNumber(v * 1000.0f, "ms", pText, size);
            break;
        case kKindPercent:
            FormatNumber(v * 100.0f, "%", pText, size);
            break;
        case kKindHz:
            FormatNumber(pParam ? *pParam : v, "Hz", pText, size);
            break;
        case kKindDb:
            FormatNumber(v, "db", pText, size);
            break;
        case kKindWaveform:
            // Outside the eight tables there is no name to show.
            if (whole >= 1 && whole <= 8)
                std::snprintf(pText, static_cast<size_t>(size), "%s", g_szWaveformName[whole - 1]);
            break;
        case kKindNote:
            if (whole == 0)
                std::snprintf(pText, static_cast<size_t>(size), "OFF");
            else if (whole >= 1 && whole <= 12)
                std::snprintf(pText, static_cast<size_t>(size), "%s", g_szNoteName[whole - 1]);
            break;
        case kKindOnOff:
            // Turn does not quantise this kind, so values between the ends occur: 0.9 truncates to
            // 0 and reads "OFF", and only 1 reads "ON".
            std::snprintf(pText, static_cast<size_t>(size), "%s", whole != 0 ? "ON" : "OFF");
            break;
        default:  // whole numbers and band counts show the knob value
            FormatNumber(v, "", pText, size);
            break;
    }
}
