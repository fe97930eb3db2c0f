/*
 * Keeps the source's latest reading beside copies of what was last sent, and builds a notice when
 * the two differ. Due and All update those copies as they build, so the caller must send what they
 * return: the same change is not offered twice.
 */
#include "service/FiguresReport.h"

void FiguresReport::Take(const UpsFigures& figures, const UpsIdentity& identity) {
    m_figures = figures;
    m_identity = identity;
    m_given = true;
}

std::vector<FiguresReport::Bytes> FiguresReport::Due(Time now, bool urgent) {
    std::vector<Bytes> out;
    if (!m_given) {
        return out;
    }
    if (m_sentIdentity != m_identity) {
        out.push_back(BuildIdentityNotice(m_identity));
        m_sentIdentity = m_identity;
    }
    const bool changed = !m_sentFigures || ShownFiguresDiffer(*m_sentFigures, m_figures);
    // With kInterval at 1 s, a change 0.4 s after the last figures waits 0.6 s, and later changes
    // in that time merge into it.
    if (changed && (urgent || !m_lastFigures || now - *m_lastFigures >= kInterval)) {
        out.push_back(BuildFiguresNotice(m_figures));
        m_sentFigures = m_figures;
        m_lastFigures = now;
    }
    return out;
}

std::vector<FiguresReport::Bytes> FiguresReport::All(Time now) {
    if (!m_given) {
        return {};
    }
    m_sentIdentity = m_identity;
    m_sentFigures = m_figures;
    m_lastFigures = now;
    return {BuildIdentityNotice(m_identity), BuildFiguresNotice(m_figures)};
}

std::optional<FiguresReport::Time> FiguresReport::NextWakeup() const {
    if (!m_given || !m_sentFigures || !m_lastFigures ||
        !ShownFiguresDiffer(*m_sentFigures, m_figures)) {
        return std::nullopt;
    }
    return *m_lastFigures + kInterval;
}
