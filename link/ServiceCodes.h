#pragma once

#include <cstddef>
#include <cstdint>

// Datagram codes, ports and sizes of the link between the program and the
// monitoring service. Every datagram shares one envelope:
//   0-3  code, int32 little-endian
//   4-7  length, int32 little-endian (read only in the event log reply)
//   8-   payload, by code

// Program to service, all to SERVICE_PORT on 127.0.0.1.
constexpr std::int32_t SVC_QUERY_HOSTS = 1;
constexpr std::int32_t SVC_MONITOR_OPEN = 102;
constexpr std::int32_t SVC_GET_SETTINGS = 1000;
constexpr std::int32_t SVC_PUT_SETTINGS = 1010;
constexpr std::int32_t SVC_GET_EVENT_LOG = 1020;
constexpr std::int32_t SVC_CLEAR_EVENT_LOG = 1021;

// Service to program. Replies 1000 and 1020 reuse the request's code.
constexpr std::int32_t SVC_CONNECTION = 4;
constexpr std::int32_t SVC_EVENT = 5;
constexpr std::int32_t SVC_HOST_LIST = 6;
constexpr std::int32_t SVC_COUNTDOWN = 7;
constexpr std::int32_t SVC_CLOSE_MONITOR = 8;

// SVC_COUNTDOWN seconds value that means "no time to show".
constexpr std::int32_t NO_COUNTDOWN = -10000;

constexpr std::uint16_t SERVICE_PORT = 13012;
constexpr std::uint16_t STATUS_PORT = 13995;
constexpr std::uint16_t QUERY_PORT = 13997;
constexpr const char* SERVICE_ADDRESS = "127.0.0.1";

// Every request is exactly this long: code, zeros, and the settings record at
// bytes 8-287 for SVC_PUT_SETTINGS.
constexpr std::size_t REQUEST_SIZE = 1032;
// Envelope header in front of the payload.
constexpr std::size_t DATAGRAM_HEADER_SIZE = 8;
// Larger than any UDP datagram, so the notice loop reads every one whole.
constexpr std::size_t NOTICE_BUFFER_SIZE = 122880;
// The host query dialog and the settings wait read into a 1032-byte buffer.
constexpr std::size_t QUERY_BUFFER_SIZE = 1032;
// The most a single UDP datagram can carry over IPv4.
constexpr std::size_t MAX_UDP_PAYLOAD = 65507;
