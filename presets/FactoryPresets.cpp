#include "presets/FactoryPresets.h"

namespace {

// Panel numbers.
constexpr int CHORUS = 0, FLANGER = 1, PHASER = 2, ECHO = 3, MT_ECHO = 4, MB_ECHO = 5, REVERB = 6,
              MB_DIST = 8, WAH_WAH = 10, VIBRATO = 11, TREMELO = 12, RING_MOD = 13, EQUALISER = 15,
              SYNTH = 17, PRE_EQ = 20, POST_EQ = 21;

}  // namespace

// Each setting's values are its panel's preset fields in the order of the panel's table (dsp/Panels.h).
// clang-format off
constexpr FactoryPreset g_FactoryPresets[kNumFactoryPresets] = {
    {"Clean", 0, {}},
    {"80s Pop", 2, {
        {CHORUS,   {0.5f, 1.1f, 0.0025f, 0.02f, 0.01f}},
        {REVERB,   {0.5f, 0.02f, 0.5f, 0}}}},
    {"70s Funky", 2, {
        {MB_DIST,  {6, 10, 4, 0, 0, 0, 0, 0}},
        {WAH_WAH,  {2, 1, 500, 250, 3}}}},
    {"Transistor Radio", 3, {
        {PRE_EQ,   {-12, 9, -12}},
        {MB_DIST,  {-6, 10, 4, 0, 0, 0, 0, 0}},
        {POST_EQ,  {-12, 9, -12}}}},
    {"Metal rhythm", 1, {
        {MB_DIST,  {0, 20, 4, 0, 0, 0, 12, 0}}}},
    {"Big Scoop", 3, {
        {PRE_EQ,   {3, -3, 3}},
        {MB_DIST,  {0, 10, 4, 0, 0, 0, 0, 0}},
        {POST_EQ,  {3, -3, 3}}}},
    {"Two Scoops", 3, {
        {PRE_EQ,   {-3, 3, -3}},
        {MB_DIST,  {0, 10, 4, 0, 0, 0, 0, 0}},
        {POST_EQ,  {-3, 3, -3}}}},
    {"Midband madness", 4, {
        {CHORUS,   {0.5f, 0.33f, 0.0025f, 0.005f, 0.005f}},
        {PRE_EQ,   {-3, 3, -3}},
        {MB_DIST,  {-3, 20, 4, 0, -12, -12, 0, 0.02f}},
        {POST_EQ,  {3, -3, 3}}}},
    {"Rock lead", 1, {
        {MB_DIST,  {0, 10, 4, 0, 0, 0, 0, 0}}}},
    {"Wide and Wahish", 1, {
        {MB_DIST,  {0, 10, 12, 0, 0, 0, 0, 0.25f}}}},
    {"Flanged distortion", 2, {
        {MB_DIST,  {0, 10, 4, 0, 0, 0, 0, 0}},
        {FLANGER,  {0.5f, 0.25f, 0.005f, 0.005f, 0.5f, 0.005f, 1, 0}}}},
    {"Phased distortion", 2, {
        {MB_DIST,  {-3, 10, 4, 0, 0, 0, 0, 0}},
        {PHASER,   {0.5f, 0.25f, 200, 2, 0.5f, 4}}}},
    {"Pure Metal", 2, {
        {MB_DIST,  {-6, 40, 4, -12, -12, -12, -12, 0}},
        {EQUALISER, {5.11f, 4, 1.25f, 0, 0, 0, 4, 4, -1.94f}}}},
    {"Weird Wah", 1, {
        {MB_ECHO,  {0.25f, 0.25f, 0, 12}}}},
    {"Phaser Gun", 1, {
        {MB_ECHO,  {0, 0.25f, 1, 60}}}},
    {"Helicopter", 3, {
        {TREMELO,  {7, 0.5f, 1}},
        {MB_DIST,  {6, 10, 12, 0, 0, 0, 0, 0.25f}},
        {POST_EQ,  {0, 3, 0}}}},
    {"Dialing tone", 1, {
        {RING_MOD, {0, 400, 0.5f, 1}}}},
    {"Weird echo", 5, {
        {MB_ECHO,  {0.5f, 0.25f, 0, 12}},
        {ECHO,     {0.5f, 0.25f, 0}},
        {VIBRATO,  {5, 0.0025f, 1}},
        {TREMELO,  {1, 0.5f, 1}},
        {PHASER,   {0.5f, 0.25f, 200, 2, 0.5f, 4}}}},
    {"Ultra echo", 3, {
        {MB_ECHO,  {0.5f, 0.25f, 0, 12}},
        {ECHO,     {0.5f, 0.2f, 0.45f}},
        {MT_ECHO,  {0.5f, 0.5f, 0.45f, 4, 0.05f, 0.7f, 0.025f, 0.5f}}}},
    {"Machine gun echo", 1, {
        {MT_ECHO,  {0.5f, 0.5f, 0.45f, 4, 0.05f, 0.7f, 0.025f, 0.5f}}}},
    {"Ping pong echos", 1, {
        {MT_ECHO,  {0.5f, 0.5f, 0.45f, 1, 0.1f, 0.7f, 0.1f, 0.5f}}}},
    {"Synth acoustic intro", 3, {
        {CHORUS,   {0.5f, 1.1f, 0.0025f, 0.02f, 0}},
        {REVERB,   {0.5f, 0.02f, 0.5f, 0}},
        {SYNTH,    {0.5f, 2, 9, 1, 1}}}},
    {"Synth maxed out", 4, {
        {CHORUS,   {0.5f, 1.1f, 0.0025f, 0.02f, 0}},
        {REVERB,   {0.5f, 0.02f, 0.5f, 0}},
        {SYNTH,    {0.5f, 4, 1, 1, 1}},
        {PHASER,   {0.5f, 0.25f, 200, 2, 0.5f, 4}}}},
    {"Synth organ", 2, {
        {REVERB,   {0.5f, 0.02f, 0.5f, 0}},
        {SYNTH,    {0, 2, 10, 1, 1}}}},
    {"Synth woodwind", 3, {
        {CHORUS,   {0.5f, 1.1f, 0.0025f, 0.02f, 0}},
        {REVERB,   {0.5f, 0.02f, 0.5f, 0}},
        {SYNTH,    {0.5f, 1, 1, 1, 1}}}},
    {"Synth ice organ", 3, {
        {MB_ECHO,  {0.25f, 1, 0, 12}},
        {REVERB,   {0.5f, 0.02f, 0.5f, 0}},
        {SYNTH,    {0.25f, 5, 9, 1, 1}}}},
    {"Synth flanged", 2, {
        {FLANGER,  {0.5f, 0.25f, 0.005f, 0.005f, 0.5f, 0, 1, 0}},
        {SYNTH,    {0.5f, 2, 1, 1, 1}}}},
    {"Synth harpsichord", 3, {
        {CHORUS,   {0.5f, 1.1f, 0.0025f, 0.02f, 0}},
        {REVERB,   {0.5f, 0.02f, 0.5f, 0}},
        {SYNTH,    {0.5f, 4, 1, 1, 1}}}},
    {"Living room", 1, {
        {REVERB,   {0.5f, 0.005f, 0.2f, 0}}}},
    {"Club", 1, {
        {REVERB,   {0.5f, 0.015f, 0.5f, 0}}}},
    {"Hall", 1, {
        {REVERB,   {0.5f, 0.02f, 0.75f, 0}}}},
    {"Arena", 1, {
        {REVERB,   {0.5f, 0.03f, 1, 0}}}},
    {"Dist + Living room", 2, {
        {REVERB,   {0.5f, 0.005f, 0.2f, 0}},
        {MB_DIST,  {0, 10, 4, 0, 0, 0, 0, 0}}}},
    {"Dist + Club", 2, {
        {REVERB,   {0.5f, 0.015f, 0.5f, 0}},
        {MB_DIST,  {0, 10, 4, 0, 0, 0, 0, 0}}}},
    {"Dist + Hall", 2, {
        {REVERB,   {0.5f, 0.02f, 0.75f, 0}},
        {MB_DIST,  {0, 10, 4, 0, 0, 0, 0, 0}}}},
    {"Dist + Arena", 2, {
        {REVERB,   {0.5f, 0.03f, 1, 0}},
        {MB_DIST,  {0, 10, 4, 0, 0, 0, 0, 0}}}},
};
// clang-format on
