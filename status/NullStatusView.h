#pragma once

#include <string>

#include "status/StatusView.h"

// A view that ignores every call: for driving the notice handling where
// nothing is shown (fuzzing, benchmarks).
class NullStatusView final : public IStatusView {
public:
    void AppendLine(const std::string&) override {}
    void SetControlText(int, const std::string&) override {}
    void ShowControl(int, bool) override {}
    void SetLamp(int, LampState) override {}
    void SetLampImage(int, LampState) override {}
    void Invalidate(int) override {}
};
