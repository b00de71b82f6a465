// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform-audio operations. Every device is a queue of caller-owned
// buffers that the device fills or plays on its own; the caller learns of a
// finished buffer only by testing WHDR_DONE. Nothing here calls back.
//
// An output device copies a buffer's bytes when it is written. It hands a
// buffer with another queued behind it back early, while it may still be
// playing it, so that the caller can refill it in time; the last queued
// buffer comes back only once played. So the device's position, not the
// done bits, tells which buffer sounds now, and the bytes sounding may no
// longer be in the caller's buffer. An output opened with WAVE_KEEP_TIME
// runs on through silence once started (see wave_records.h).
//
// Calls made by a pump tick (waveInAddBuffer, waveOutWrite) never wait on the
// sound server. Listing, opening, resetting and closing may wait, each with a
// deadline, so an absent or hung server costs about a second at most.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wave_records.h"

// Device lists. A count call takes a fresh snapshot of the server's devices;
// the capability and open calls address devices by their number in the
// latest snapshot, so numbers stay put between a listing and an open.
std::uint32_t waveInGetNumDevs();
MMRESULT waveInGetDevCapsA(std::uintptr_t uDeviceID, WAVEINCAPSA* pwic, std::uint32_t cbwic);
std::uint32_t waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(std::uintptr_t uDeviceID, WAVEOUTCAPSA* pwoc, std::uint32_t cbwoc);

// Capture.
MMRESULT waveInOpen(HWAVEIN* phwi, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback,
                    std::uintptr_t dwInstance, std::uint32_t fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInStop(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
// Frames captured since the device was opened, up to this moment: what the
// server has delivered into buffers (sound that found none is not counted),
// and what it is about to deliver, counted from the time since its last
// delivery. Never waits.
MMRESULT waveInGetPosition(HWAVEIN hwi, MMTIME* pmmt, std::uint32_t cbmmt);
MMRESULT waveInClose(HWAVEIN hwi);

// Playback.
MMRESULT waveOutOpen(HWAVEOUT* phwo, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback,
                     std::uintptr_t dwInstance, std::uint32_t fdwOpen);
MMRESULT waveOutGetVolume(HWAVEOUT hwo, std::uint32_t* pdwVolume);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, std::uint32_t dwVolume);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, std::uint32_t cbmmt);
MMRESULT waveOutClose(HWAVEOUT hwo);

// Block copy and block zero.
void RtlMoveMemory(void* destination, const void* source, std::size_t length);
void RtlZeroMemory(void* destination, std::size_t length);
