#pragma once

#include <cstdint>

// Datagrams of Pylonwatch's own, beyond the codes of ServiceCodes.h that the
// window and the service have always spoken. They share the same envelope
// (code and length, int32 little-endian, then the payload). A window or a
// service that does not know a code drops the datagram, so an older peer keeps
// working; each code's payload layout is written above its constant, and its
// decoder reads nothing past the datagram it was given.
//
// The codes are grouped by what they carry, each group in a range of its own:
//   2000-2009  what the UPS says: its figures, health and identity
//   2010-2019  the history of the figures
//   2020-2029  who may do what: announced windows, refused changes
//   2030-2039  the desktop session at the end of a countdown
//   2040-2049  what the service could not do at zero

// ---- 2000-2009: what the UPS says -------------------------------------------
// Sent to STATUS_PORT by the service after SVC_MONITOR_OPEN (both, at once)
// and whenever they change; a window that does not know them drops them.
// Integers are int32 little-endian; bytes beyond the end of a datagram are
// not read. Codecs: link/UpsNotices.h.

// Figures notice: what the UPS measures now, and its status words. Sent when
// a figure as a window shows it changes (the charge by whole percent, the
// runtime by the minute, the load by whole percent, any status word), at most
// once a second; the newest figures go in each.
//   0-3   code (2000)
//   4-7   length: payload bytes (36)
//   8-11  status words, uint32 bit set (UpsWord in service/source/UpsFigures.h)
//   12-15 given, uint32 bit set: which of the figures below the UPS gives
//         (bit 0 charge, 1 runtime, 2 load, 3 input voltage, 4 output voltage,
//         5 battery voltage, 6 temperature); a figure not given reads 0 here
//         and means "not given", never 0
//   16-19 battery charge, tenths of a percent
//   20-23 runtime, seconds to empty
//   24-27 load, tenths of a percent
//   28-31 input voltage, tenths of a volt
//   32-35 output voltage, tenths of a volt
//   36-39 battery voltage, tenths of a volt
//   40-43 temperature, tenths of a degree Celsius, signed
// A longer datagram is read up to byte 43: later bytes are for later fields.
constexpr std::int32_t SVC_UPS_FIGURES = 2000;

// Identity notice: which UPS the figures are of, and where they come from.
// Sent with the figures after SVC_MONITOR_OPEN and when any of it changes.
//   0-3   code (2001)
//   4-7   length: payload bytes
//   8     source: 0 none, 1 Network UPS Tools, 2 UPower, 3 the simulator
//   9-    four texts one after another, each a length byte n (0-255) and n
//         bytes of UTF-8 text: the UPS's name, its host ("127.0.0.1:3493",
//         empty for UPower), its manufacturer, its model. An empty text is
//         "not given".
constexpr std::int32_t SVC_UPS_IDENTITY = 2001;

// ---- 2030-2039: the desktop session at the end of a countdown --------------

// Window to service, shortly before a countdown's zero, when the settings ask
// the applications' files to be saved: what became of the window's request
// that its desktop session end the way a logout does. A request like every
// other (1032 bytes, zero-filled):
//   0-3   code (2030)
//   4-7   unused
//   8-11  outcome, int32 little-endian: 0 the session manager was asked,
//         1 no session manager answered, 2 the session manager refused
//   12-15 the session manager, int32 little-endian: 0 none (outcome 1),
//         1 GNOME's, 2 KDE Plasma's, 3 Xfce's
// The service learns whose session it was from the sending socket's owner.
constexpr std::int32_t SVC_SESSION_END = 2030;

// ---- 2040-2049: what the service could not do at zero ----------------------

// Power-off failed notice: the machine was to be powered off and was not
// (logind refused, or the shutdown command failed). Sent to STATUS_PORT by the
// service, like every notice, at each failure (the first and each retry's),
// and again after SVC_MONITOR_OPEN until mains return or the service restarts.
//   0-3   code (2040)
//   4-7   length: payload bytes
//   8-11  int32 little-endian: seconds until the power-off is asked for
//         again (while the UPS is critical), 0 when it is not asked again
//   12    a length byte n (0-255), then n bytes of UTF-8 text: the failure as
//         the event log records it ("Shutdown failed: logind refused: ...")
// Codec: link/UpsNotices.h.
constexpr std::int32_t SVC_POWER_OFF_FAILED = 2040;
