#pragma once
// Frames of a ring taken as one or two stretches, split where they wrap round the ring's end, so that
// a loop over a stretch needs no wrap test and can run as vector code.

// Calls f(ringFrame, blockFrame, count) for the stretches that frames start .. start + frames - 1 of a
// ring of len frames take (0 <= start < 2 len, frames <= len).
template <class F>
void ForEachStretch(int start, int frames, int len, F f) {
    if (start >= len) start -= len;
    const int first = len - start < frames ? len - start : frames;
    f(start, 0, first);
    if (first < frames) f(0, first, frames - first);
}
