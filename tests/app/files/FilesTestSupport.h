// The loopback platform, a client for it and a byte cache over a private
// temporary folder, for the files model's tests.
#pragma once

#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace velko::test {

using namespace std::chrono_literals;

// A file record of the platform as JSON.
inline QByteArray fileRecordJSON(const QByteArray &id, const QByteArray &name, qint64 size = 3,
                                 const QByteArray &mime = "text/plain", const QByteArray &tenant = "w1")
{
    return R"({"file_id":")" + id + R"(","tenant_id":")" + tenant + R"(","filename":")" + name + R"(","mime_type":")"
           + mime + R"(","size_bytes":)" + QByteArray::number(size)
           + R"(,"sha256":"00","created_at":"2026-01-02T03:04:05Z"})";
}

// A reply sent exactly as written: the loopback server applies no range of
// its own (it would answer a range with 200 and a loose "Content-Range").
inline ScriptedReply exactly(int status, const QByteArray &body, const QByteArray &contentRange = {})
{
    ScriptedReply reply = ScriptedReply::stream({SseChunk::raw(body)});
    reply.status = status;
    reply.header("Content-Type", "application/octet-stream");
    if (!contentRange.isEmpty())
        reply.header("Content-Range", contentRange);
    return reply;
}

class FilesFixture : public ::testing::Test
{
protected:
    void SetUp() override { FileByteCache::setEpochForTesting(0); }

    // A cache's first disk index holds the cache until it ends, and ends
    // through the event loop: turn it until every cache the test made is gone
    // (the test's own members have gone by now), so none outlives the test.
    ~FilesFixture() override
    {
        spin([this]() {
            return std::all_of(madeCaches.begin(), madeCaches.end(),
                               [](const std::weak_ptr<FileByteCache> &cache) { return cache.expired(); });
        });
    }

    void TearDown() override
    {
        for (auto &directory : directories)
            directory->tearDown();
        directories.clear();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
        server.stop();
    }

    vrax::VRAXClient client(qint64 maxRetries = 0) const
    {
        vrax::Configuration c;
        c.apiKey = QStringLiteral("sk-test");
        c.baseURL = server.url();
        c.timeout = 100000;
        c.maxRetries = maxRetries;
        return vrax::VRAXClient(c, transport);
    }

    QString cacheRoot() const { return temp.path() + QStringLiteral("/cache/ai.velko.mac/Files"); }

    std::shared_ptr<FileByteCache> makeCache(const std::function<void(FileByteCache::Settings &)> &tweak = {})
    {
        FileByteCache::Settings settings;
        settings.root = cacheRoot();
        if (tweak)
            tweak(settings);
        auto cache = makeFileByteCache(std::move(settings));
        madeCaches.push_back(cache);
        return cache;
    }

    std::shared_ptr<FileDirectory> makeDirectory(std::shared_ptr<FileByteCache> cache)
    {
        auto directory = makeModel<FileDirectory>(client(), std::move(cache));
        directories.append(directory);
        return directory;
    }

    // Turns the event loop until `done` holds or `limit` of real time passed.
    static bool spin(const std::function<bool()> &done, std::chrono::milliseconds limit = 8s)
    {
        return velkotest::spinUntil(done, limit);
    }

    // Runs a task to its end on the event loop; its result, or rethrows.
    template <class T>
    static T await(vrax::Task<T> task)
    {
        auto handle = vrax::spawn(std::move(task));
        EXPECT_TRUE(spin([&handle]() { return handle.isDone(); })) << "the task did not end";
        return handle.takeResult();
    }

    // Every regular file under the cache root, hidden ones included.
    QStringList filesOnDisk() const
    {
        QStringList out;
        QDir root(cacheRoot());
        if (!root.exists())
            return out;
        const auto folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &folder : folders)
            for (const QString &file : QDir(root.filePath(folder)).entryList(QDir::Files | QDir::Hidden))
                out.append(folder + u'/' + file);
        for (const QString &file : root.entryList(QDir::Files | QDir::Hidden))
            out.append(file);
        return out;
    }

    static QByteArray contents(const QUrl &url)
    {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir temp;
    LoopbackServer server;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    QList<std::shared_ptr<FileDirectory>> directories;
    std::vector<std::weak_ptr<FileByteCache>> madeCaches;
};

} // namespace velko::test
