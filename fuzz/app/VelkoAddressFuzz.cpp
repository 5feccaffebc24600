// A "velko:" address comes from whatever process opened it: a service's
// sign-in return must either read into its code or refusal, or fail with the
// application's error, never otherwise; and it is read only when it is the
// service return with the state the connection was started with.
// The input is the expected state, a line break, then the address.
#include "app/agents/MCPOAuthCallback.h"
#include "app/foundation/service/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = input.indexOf('\n');
    const QString state = QString::fromUtf8(cut < 0 ? QByteArray() : input.left(cut));
    const QString address = QString::fromUtf8(cut < 0 ? input : input.mid(cut + 1));

    std::optional<velko::MCPOAuthCallback> read;
    try {
        read = velko::MCPOAuthCallback::read(address, state);
    } catch (const velko::AppError &) {
    }
    std::optional<velko::MCPOAuthCallback> again;
    try {
        again = velko::MCPOAuthCallback::read(address, state);
    } catch (const velko::AppError &) {
    }
    if (read != again)
        std::abort();
    if (!read)
        return 0;
    const QUrl url(address, QUrl::StrictMode);
    if (url.scheme().toLower() != u"velko" || url.host().toLower() != u"mcp"
        || velko::firstQueryValue(QStringLiteral("state"), url) != state)
        std::abort();
    if (read->isCode() && read->value().isEmpty())
        std::abort();
    return 0;
}
