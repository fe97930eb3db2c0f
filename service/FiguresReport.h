#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/UpsNotices.h"
#include "service/source/UpsFigures.h"

// What the watched source says of its UPS, and the figures and identity
// notices that tell a monitor (layouts in link/OwnCodes.h). A figures notice
// goes when a figure as a window shows it changes, at most one each
// kInterval, always with the newest figures; an identity notice when the
// identity changes. No socket and no clock of its own.
class FiguresReport {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Bytes = std::vector<std::uint8_t>;
    static constexpr std::chrono::seconds kInterval{1};

    // The newest figures and identity of the source.
    void Take(const UpsFigures& figures, const UpsIdentity& identity);
    // The notices due by now, in the order to send them (identity first);
    // urgent: the figures go now if they changed, whatever the interval (a
    // change of the small state goes out with the figures it comes with).
    std::vector<Bytes> Due(Time now, bool urgent = false);
    // Everything, at once: identity, then figures (a monitor that just
    // announced itself). Nothing before a source has said anything.
    std::vector<Bytes> All(Time now);
    // When Due has something held back by the interval.
    std::optional<Time> NextWakeup() const;

    bool Given() const { return m_given; }
    const UpsFigures& Figures() const { return m_figures; }
    const UpsIdentity& Identity() const { return m_identity; }

private:
    bool m_given = false;
    UpsFigures m_figures;
    UpsIdentity m_identity;
    std::optional<UpsFigures> m_sentFigures;
    std::optional<UpsIdentity> m_sentIdentity;
    std::optional<Time> m_lastFigures;
};
