#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDebug>

#include <typeinfo>

namespace vrax::detail {

void warnUnobservedTaskError(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        // the usual end of a cancelled task
    } catch (const std::exception &e) {
        // The type only: a platform error's text carries what the server
        // wrote, which may hold line breaks and never belongs in a log.
        qWarning("a spawned task failed and no one read its error: %s", typeid(e).name());
    } catch (...) {
        qWarning("a spawned task failed with a non-standard exception and no one read it");
    }
}

} // namespace vrax::detail
