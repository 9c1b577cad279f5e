#!/usr/bin/python3
"""Independent reference for the cabinet tests: numpy and scipy write the test files and convolve.

  cabinet-reference.py signal OUT RATE SECONDS
      a mono float WAV: a decaying plucked tone with noise, peak about 0.5
  cabinet-reference.py ir OUT RATE FRAMES CHANNELS SEED
      a random impulse response as a float WAV: noise low-passed at 8 kHz under a decay, each
      channel of unit energy
  cabinet-reference.py compare DRY WET IR [STREAM_RATE]
      WET against DRY convolved with IR (resampled to STREAM_RATE by scipy's polyphase filter when
      its rate differs, its gain scaled by the rates' ratio), each channel in full: prints one line
      per channel, "peak-error RMS-error" relative to the reference's peak and RMS
"""
import sys
import warnings
from fractions import Fraction

import numpy as np
from scipy import signal
from scipy.io import wavfile

warnings.simplefilter("ignore", wavfile.WavFileWarning)  # our fact chunk


def read(path):
    rate, data = wavfile.read(path)
    data = data.astype(np.float64)
    return rate, data.reshape(len(data), -1)


def main(args):
    kind = args[0]
    if kind == "signal":
        out, rate, seconds = args[1], int(args[2]), float(args[3])
        t = np.arange(int(rate * seconds)) / rate
        rng = np.random.default_rng(7)
        x = 0.4 * np.sin(2 * np.pi * 196 * t) * np.exp(-3 * (t % 0.5)) + 0.05 * rng.standard_normal(len(t))
        wavfile.write(out, rate, x.astype(np.float32))
    elif kind == "ir":
        out, rate, frames, channels, seed = args[1], int(args[2]), int(args[3]), int(args[4]), int(args[5])
        rng = np.random.default_rng(seed)
        sos = signal.butter(4, 8000, fs=rate, output="sos")
        decay = np.exp(-np.arange(frames) / (0.15 * frames))
        ir = np.stack([signal.sosfilt(sos, rng.standard_normal(frames)) * decay for _ in range(channels)], 1)
        ir /= np.sqrt(np.sum(ir**2, axis=0))  # unit energy: the output stays below the limiter
        wavfile.write(out, rate, ir.astype(np.float32))
    elif kind == "compare":
        _, dry = read(args[1])
        _, wet = read(args[2])
        ir_rate, ir = read(args[3])
        rate = int(args[4]) if len(args) > 4 else ir_rate
        if rate != ir_rate:
            ratio = Fraction(rate, ir_rate)
            ir = signal.resample_poly(ir, ratio.numerator, ratio.denominator, axis=0) * ir_rate / rate
        if len(wet) != len(dry):
            sys.exit(f"the outputs differ in length: {len(wet)} and {len(dry)} frames")
        for ch in range(wet.shape[1]):
            reference = signal.fftconvolve(dry[:, ch], ir[:, min(ch, ir.shape[1] - 1)])[: len(dry)]
            error = wet[:, ch] - reference
            rms = np.sqrt(np.mean(reference**2))
            print(f"{np.max(np.abs(error)) / np.max(np.abs(reference)):.3g} {np.sqrt(np.mean(error**2)) / rms:.3g}")
    else:
        sys.exit("unknown command " + kind)


main(sys.argv[1:])
