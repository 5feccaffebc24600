#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDebug>

namespace vrax::detail {

void warnUnobservedTaskError(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        // the usual end of a cancelled task
    } catch (const std::exception &e) {
        qWarning("a spawned task failed and no one read its error: %s", e.what());
    } catch (...) {
        qWarning("a spawned task failed with a non-standard exception and no one read it");
    }
}

} // namespace vrax::detail
