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
