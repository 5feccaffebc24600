#include "app/views/markdown/MarkdownEnvironment.h"

#include "app/foundation/service/APIClientFactory.h"
#include "app/foundation/service/ExternalLinks.h"

namespace velko {

QList<QUrl> platformOrigins()
{
    return {APIClientFactory::baseURL(), defaultWebOrigin()};
}

} // namespace velko
