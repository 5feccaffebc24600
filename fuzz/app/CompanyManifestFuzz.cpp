// A company file chosen for import is read before anything is sent: any bytes
// must read into a summary or none without failing, the same bytes always
// read alike, and the file name proposed from the company's name is one plain
// name in the chosen folder, whatever the name holds.
#include "app/company/CompanyManifest.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool plainFileName(const QString &name)
{
    if (!name.endsWith(QStringLiteral(".json")) || name.startsWith(u'.'))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using velko::CompanyManifest;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<CompanyManifest> manifest = CompanyManifest::parse(bytes);
    if (manifest != CompanyManifest::parse(bytes))
        std::abort();
    (void)CompanyManifest::refusal(manifest);
    if (!manifest)
        return 0;
    for (const CompanyManifest::Excluded &excluded : manifest->excluded)
        (void)CompanyManifest::excludedText(excluded.code);
    const std::optional<QString> name =
        manifest->company ? std::optional<QString>(manifest->company->name) : std::optional<QString>();
    if (!plainFileName(CompanyManifest::fileName(name)))
        std::abort();
    return 0;
}
