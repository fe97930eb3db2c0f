// Any bytes as a scenario file and as a control command: the parser either
// gives a scenario whose steps keep time order and whose commands read back
// as themselves, or an error that names the file and a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/requests/Command.h"
#include "service/source/sim/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Scenario scenario;
    std::string error;
    if (ParseScenario(text, "fuzz", scenario, error)) {
        std::int64_t last = 0;
        for (const ScenarioStep& step : scenario.steps) {
            if (step.atMs < last) {
                std::abort();
            }
            last = step.atMs;
            Command again;
            std::string why;
            if (!ParseCommand(FormatCommand(step.command), again, why) ||
                !(again == step.command)) {
                std::abort();
            }
        }
        if (scenario.loopMs && (*scenario.loopMs <= 0 || *scenario.loopMs < last)) {
            std::abort();
        }
        if (scenario.hosts.size() > 127) {
            std::abort();
        }
    } else if (error.rfind("fuzz:", 0) != 0) {
        std::abort();
    }
    Command command;
    ParseCommand(text.substr(0, 256), command, error);
    return 0;
}
