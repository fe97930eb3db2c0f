#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// SVC_HOST_LIST, service to the host query dialog (port 13997). Integers are
// int32 little-endian.
//   0-3            code (6)
//   4-7            length, not read
//   8-11           hostCount, uint32
//   12+8i..15+8i   kind of entry i: 1 'S', 2 'N', 3 '?', anything else skipped
//   16+8i..19+8i   address of entry i, network order (first byte first)
// A 1032-byte datagram holds at most 127 entries (bytes 12-1027). The datagram
// is read into a zeroed 1032-byte buffer, so entries past the bytes received
// read as kind 0 and are skipped.
constexpr std::size_t kHostListBufferSize = 1032;
constexpr std::size_t kHostListFirstEntry = 12;
constexpr std::size_t kHostListEntrySize = 8;
constexpr std::uint32_t kHostListMaxEntries = 127;

// The letter shown for a kind, or '\0' for a kind that is skipped.
char HostKindLetter(std::int32_t kind);

// The rows "(%c) %d.%d.%d.%d" of one host list datagram, in entry order.
// received holds the bytes of the datagram (the code is not checked here);
// bytes past 1032 are ignored.
std::vector<std::string> HostListRows(std::span<const std::uint8_t> received);

// The address part of a row: the text after its first 4 characters ("(S) ").
std::string HostFromRow(std::string_view row);
