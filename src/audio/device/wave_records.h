// SPDX-License-Identifier: GPL-3.0-or-later
// Records and constants of the waveform-audio layer: the shapes that the
// capture and playback classes exchange with the device layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

using MMRESULT = std::uint32_t;
using HWAVEIN = std::uint32_t;   // 0 means "no device"
using HWAVEOUT = std::uint32_t;  // 0 means "no device"

inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFFu;  // the system's default device
inline constexpr std::uint32_t CALLBACK_NULL = 0x00000000u;
// An output opened with this keeps time (this layer's own flag): its clock
// runs on while it has nothing queued, and what is written late plays in the
// place it would have had, its part whose time has passed dropped. For live
// sound, where late is lost; a player leaves it off.
inline constexpr std::uint32_t WAVE_KEEP_TIME = 0x00010000u;
// The server buffers as little as it safely can (this layer's own flag):
// capture arrives in fragments of a few milliseconds, and an output
// keeps about 10 ms queued at the server. For blocks of a few milliseconds,
// at the cost of more wake-ups.
inline constexpr std::uint32_t WAVE_SMALL_BUFFERS = 0x00020000u;
// A capture device opened with this raises an eventfd whenever it finishes
// a buffer (this layer's own callback kind): dwCallback is the descriptor,
// which the device copies, so the caller may close theirs at any time.
inline constexpr std::uint32_t CALLBACK_EVENTFD = 0x00040000u;
inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Header flag bits.
inline constexpr std::uint32_t WHDR_DONE = 0x01;
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// MMTIME formats.
inline constexpr std::uint32_t TIME_MS = 0x01;
inline constexpr std::uint32_t TIME_SAMPLES = 0x02;
inline constexpr std::uint32_t TIME_BYTES = 0x04;

// Standard-format bits of the capability records' dwFormats.
inline constexpr std::uint32_t WAVE_FORMAT_ALL_STANDARD = 0x000FFFFFu;

#pragma pack(push, 1)
// The PCM format record, 18 bytes, fields back to back.
struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// Capability records: fixed layouts of 48 and 52 bytes. szPname holds UTF-8
// text (this layer's code page), NUL-terminated within its 32 bytes.
struct WAVEINCAPSA {
    std::uint16_t wMid = 0;
    std::uint16_t wPid = 0;
    std::uint32_t vDriverVersion = 0;
    char szPname[32] = {};
    std::uint32_t dwFormats = 0;
    std::uint16_t wChannels = 0;
    std::uint16_t wReserved1 = 0;
};
static_assert(sizeof(WAVEINCAPSA) == 48);

struct WAVEOUTCAPSA {
    std::uint16_t wMid = 0;
    std::uint16_t wPid = 0;
    std::uint32_t vDriverVersion = 0;
    char szPname[32] = {};
    std::uint32_t dwFormats = 0;
    std::uint16_t wChannels = 0;
    std::uint16_t wReserved1 = 0;
    std::uint32_t dwSupport = 0;
};
static_assert(sizeof(WAVEOUTCAPSA) == 52);

// Buffer header. The device thread and the caller's thread meet on dwFlags,
// so it is atomic: the device sets WHDR_DONE with release ordering after its
// last touch of the buffer, and a caller that sees WHDR_DONE (acquire) may
// use the bytes. The layer keeps its own bookkeeping in lpNext and reserved.
struct WAVEHDR {
    char* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    std::atomic<std::uint32_t> dwFlags{0};
    std::uint32_t dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    std::uintptr_t reserved = 0;

    bool done() const { return (dwFlags.load(std::memory_order_acquire) & WHDR_DONE) != 0; }
};

struct MMTIME {
    std::uint32_t wType = 0;
    union {
        std::uint32_t ms;
        std::uint32_t sample;
        std::uint32_t cb;
        std::uint8_t raw[8];
    } u{};
};
static_assert(sizeof(MMTIME) == 12);
