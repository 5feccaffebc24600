#include "sdk/core/Multipart.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

using vrax::FilePart;
using vrax::MultipartPart;
using vrax::MultipartValue;

TEST(Multipart, Layout)
{
    const FilePart file{"a.txt", std::nullopt, "abc"};
    const FilePart typed{"a.txt", QStringLiteral("text/plain"), "abc"};
    const FilePart empty{"e.bin", std::nullopt, {}};
    const FilePart forged{"a\".txt\r\nContent-Type: text/html", QStringLiteral("text/plain\r\nX: y"), "z"};
    struct Case
    {
        const char *name;
        QList<MultipartPart> parts;
        QByteArray expected;
    };
    const Case cases[] = {
        {"no parts", {}, "--B--\r\n"},
        {"text",
         {{"note", MultipartValue::text("hi")}},
         "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n--B--\r\n"},
        {"file without type",
         {{"file", MultipartValue::file(file)}},
         "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\nabc\r\n--B--\r\n"},
        {"text then typed file",
         {{"note", MultipartValue::text("h\xC3\xA9")}, {"file", MultipartValue::file(typed)}},
         "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nh\xC3\xA9\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
         "Content-Type: text/plain\r\n\r\nabc\r\n--B--\r\n"},
        {"empty file",
         {{"f", MultipartValue::file(empty)}},
         "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"e.bin\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n\r\n--B--\r\n"},
        // A quote or line break cannot end a header early and forge another.
        {"quotes and line breaks escaped",
         {{"n\"x\r\n--B", MultipartValue::text("t")}, {"f", MultipartValue::file(forged)}},
         "--B\r\nContent-Disposition: form-data; name=\"n%22x%0D%0A--B\"\r\n\r\nt\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"f\"; "
         "filename=\"a%22.txt%0D%0AContent-Type: text/html\"\r\n"
         "Content-Type: text/plain%0D%0AX: y\r\n\r\nz\r\n--B--\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vrax::encodeMultipart(c.parts, "B"), c.expected);
    }
}

TEST(Multipart, BoundariesAreFreshUpperCaseUUIDs)
{
    const QString a = vrax::makeMultipartBoundary();
    const QString b = vrax::makeMultipartBoundary();
    const QRegularExpression form("^vrax-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(Multipart, FilePartFromFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x00\x01pdf", 5));
    }
    const FilePart part = FilePart::fromFile(path, QStringLiteral("application/pdf"));
    EXPECT_EQ(part, (FilePart{"report.pdf", QStringLiteral("application/pdf"), QByteArray("\x00\x01pdf", 5)}));
    EXPECT_FALSE(FilePart::fromFile(path, std::nullopt).contentType);
    // Whatever is not a regular file fails instead of being read without end.
    for (const QString &bad : {dir.filePath("missing"), dir.path(), QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(FilePart::fromFile(bad, std::nullopt), vrax::FileReadError);
    }
}
