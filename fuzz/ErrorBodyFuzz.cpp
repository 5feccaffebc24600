// Any bytes a failed reply may carry must read into a problem document
// without failing.
#include "sdk/core/APIError.h"
#include "sdk/core/ProblemCoding.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const vrax::Problem problem = vrax::parseErrorBody(body);
    // Describing the error reads every field.
    const vrax::APIError error(500, problem, {{"retry-after", QString::fromUtf8(body.left(32))}});
    (void)error.description();
    (void)error.retryAfter();
    (void)error.kind();
    return 0;
}
