// Feeds arbitrary event names and data texts to the run-event decoder: it must
// never fail, and decoding the same event twice gives the same result.
#include "app/conversations/DecodedRunEvent.h"
#include "sdk/core/ServerEvent.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const char *const names[] = {"connected",
                             "run.started",
                             "run.affect",
                             "session.context",
                             "run.step_started",
                             "llm.chunk",
                             "run.step_completed",
                             "run.completed",
                             "run.failed",
                             "step.act",
                             "run.cancelled",
                             "run.paused",
                             "run.awaiting_approval",
                             "run.awaiting_input",
                             "done",
                             "tool.result",
                             "llm.request",
                             "message"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString name = QString::fromLatin1(names[data[0] % (sizeof names / sizeof *names)]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const vrax::ServerEvent event{std::nullopt, name, text, std::nullopt};
    const velko::DecodedRunEvent first = velko::DecodedRunEvent::decode(event);
    const velko::DecodedRunEvent second = velko::DecodedRunEvent::decode(event);
    if (!(first == second))
        std::abort();
    return 0;
}
