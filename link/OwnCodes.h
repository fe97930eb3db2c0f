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
