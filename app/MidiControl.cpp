#include "app/MidiControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "presets/PresetList.h"
#include "surface/PanelValues.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

CMidiControl g_MidiControl;

void HandleMidiMessage(const uint8_t* data, size_t size) {
    g_MidiControl.Handle(data, size);
}

CMidiControl::CMidiControl() {
    ClearMap();
}

void CMidiControl::ClearMap() {
    m_iNumMappings = 0;
    for (auto& row : m_iMapped) std::fill(std::begin(row), std::end(row), static_cast<int16_t>(-1));
}

void CMidiControl::SetMap(const MidiMap& map) {
    ClearMap();
    for (const MidiMapping& m : map.mappings) {
        if (m_iNumMappings >= kMaxMappings) break;
        const int index = m_iNumMappings++;
        m_Mapping[index] = m;
        m_uLast[index] = 0;
        for (int ch = 0; ch < 16; ++ch)
            if (m.channel == kMidiAnyChannel || m.channel == ch)
                m_iMapped[ch][m.cc] = static_cast<int16_t>(index);
    }
}

void CMidiControl::ResetCounts() {
    m_lPrograms.store(0);
    m_lControllers.store(0);
    m_lIgnored.store(0);
    m_iLastPreset.store(-1);
}

void CMidiControl::Handle(const uint8_t* data, size_t size) {
    if (!data || size < 2) {
        m_lIgnored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const int status = data[0] & 0xF0;
    const int channel = data[0] & 0x0F;
    if (status == 0xC0 && (data[1] & 0x80) == 0) {
        ProgramChange(channel, data[1]);
    } else if (status == 0xB0 && size >= 3 && ((data[1] | data[2]) & 0x80) == 0) {
        Controller(channel, data[1], data[2]);
    } else {
        m_lIgnored.fetch_add(1, std::memory_order_relaxed);
    }
}

void CMidiControl::ProgramChange(int channel, int program) {
    const int position = (m_uBankMsb[channel] * 128 + m_uBankLsb[channel]) * 128 + program;
    m_lPrograms.fetch_add(1, std::memory_order_relaxed);
    if (!m_pList || position >= m_pList->m_iCount || !m_pList->m_pPreset[position]) {
        m_iRefusedProgram.store(position, std::memory_order_relaxed);
        return;
    }
    m_pList->m_iSelected = position;
    m_pList->Apply();
    m_iLastPreset.store(position, std::memory_order_relaxed);
}

void CMidiControl::Controller(int channel, int cc, int value) {
    m_lControllers.fetch_add(1, std::memory_order_relaxed);
    if (cc == 0) {
        m_uBankMsb[channel] = static_cast<uint8_t>(value);
        return;
    }
    if (cc == 32) {
        m_uBankLsb[channel] = static_cast<uint8_t>(value);
        return;
    }
    const int index = m_iMapped[channel][cc];
    if (index < 0) return;
    const MidiMapping& m = m_Mapping[index];
    const bool high = value >= 64;
    const bool rose = high && m_uLast[index] < 64;
    m_uLast[index] = static_cast<uint8_t>(value);
    const float fraction = static_cast<float>(value) / 127.0f;
    switch (m.target) {
        case MidiTarget::kKnob: {
            FieldRange range;
            float* field = KnobField(m.panel, m.index);
            if (!field || !PresetFieldRange(m.panel, m.index, &range)) return;
            CKnob& k = g_XEffects.m_Panel[m.panel].m_Knob[m.index];
            float v = range.min + fraction * (range.max - range.min);
            // Stepped knobs show whole steps, as when turned by hand.
            const bool stepped =
                k.m_iKind == kKindWaveform || k.m_iKind == kKindNote || k.m_iKind == kKindWhole;
            if (stepped && k.m_iStep > 0)
                v = static_cast<float>(k.m_iStep) * std::trunc(v / static_cast<float>(k.m_iStep));
            v = ClampToFieldRange(m.panel, m.index, v);
            k.m_fValue = v;
            *field = v;
            RecomputePanel(m.panel, m.index);
            k.SetAngleFromValue();
            if (g_XEffects.m_iCurrentPanel == m.panel) RequestFullRedraw();
            break;
        }
        case MidiTarget::kPower: {
            CEffectPanel& p = g_XEffects.m_Panel[m.panel];
            const int on = high ? 1 : 0;
            if (p.m_bPower == on) return;
            p.m_bPower = on;
            g_XEffects.m_TabButton[m.panel].SetLit(on);
            if (g_XEffects.m_iCurrentPanel == m.panel) p.m_PowerButton.SetLit(on);
            PanelPowerChanged(m.panel, on);
            RequestFullRedraw();
            break;
        }
        case MidiTarget::kMixer: {
            float* fields[4] = {&g_Dsp.m_Mixer.m_fVolIn, &g_Dsp.m_Mixer.m_fBalIn, &g_Dsp.m_Mixer.m_fVolOut,
                                &g_Dsp.m_Mixer.m_fBalOut};
            *fields[m.index] = fraction;
            g_XEffects.m_MixerKnob[m.index].m_fValue = fraction;
            g_XEffects.m_MixerKnob[m.index].SetAngleFromValue();
            break;
        }
        case MidiTarget::kRecord:
        case MidiTarget::kPlay:
        case MidiTarget::kStop:
            if (rose) m_iTransport.store(static_cast<int>(m.target), std::memory_order_relaxed);
            break;
    }
}

void CMidiControl::Service() {
    const int transport = m_iTransport.exchange(0);
    CRecorder& r = g_Dsp.m_Recorder;
    if (transport == static_cast<int>(MidiTarget::kRecord)) {
        g_Log.Print("MIDI: record");
        r.Record();
    } else if (transport == static_cast<int>(MidiTarget::kPlay)) {
        g_Log.Print("MIDI: play");
        r.Play();
    } else if (transport == static_cast<int>(MidiTarget::kStop)) {
        g_Log.Print("MIDI: stop");
        r.Stop();
    }
    const int refused = m_iRefusedProgram.exchange(-1);
    if (refused >= 0 && !m_bRefusalLogged) {
        m_bRefusalLogged = true;
        const std::string line = "MIDI: program change to preset " + std::to_string(refused) +
                                 " ignored, the list holds " +
                                 std::to_string(m_pList ? m_pList->m_iCount : 0);
        g_Log.Print(line.c_str());
    }
}
