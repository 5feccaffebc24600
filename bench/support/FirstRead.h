#pragma once

// The cost of the first read in a fresh process, when the parser's buffers and
// every allocation are new: the benchmark program runs itself again with
// `--first-read NAME FILE`, and the child times one read of the file's bytes
// by each named reader, each in a process of its own.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velkobench {

using FirstReader = std::function<void(const QByteArray &)>;

// In the child: times the reader named by argv and prints the seconds; true
// when this process was such a child (main returns at once).
inline bool runFirstReadChild(int argc, char **argv, const std::map<std::string, FirstReader> &readers)
{
    if (argc != 4 || std::strcmp(argv[1], "--first-read") != 0)
        return false;
    QFile file(QString::fromLocal8Bit(argv[3]));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.readAll();
    const auto it = readers.find(argv[2]);
    if (it == readers.end())
        return true;
    const auto start = std::chrono::steady_clock::now();
    it->second(bytes);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.9f\n", took.count());
    return true;
}

// In the parent: the seconds the named reader's first read took in a fresh process.
inline std::optional<double> firstReadSeconds(const char *self, const char *name, const QByteArray &bytes)
{
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return std::nullopt;
    const std::string command =
        std::string("'") + self + "' --first-read " + name + " '" + file.fileName().toStdString() + "'";
    FILE *child = popen(command.c_str(), "r");
    if (!child)
        return std::nullopt;
    double seconds = 0;
    const bool read = std::fscanf(child, "%lf", &seconds) == 1;
    pclose(child);
    if (!read || seconds <= 0)
        return std::nullopt;
    return seconds;
}

// Prints the first-read time of each reader against the baseline's.
inline void printFirstReads(const char *self, const QByteArray &bytes, const char *baseline,
                            std::initializer_list<const char *> names)
{
    const auto base = firstReadSeconds(self, baseline, bytes);
    if (!base)
        return;
    std::printf("first read in a fresh process: %s %.2f ms\n", baseline, *base * 1e3);
    for (const char *name : names) {
        if (const auto s = firstReadSeconds(self, name, bytes))
            std::printf("first read in a fresh process: %s %.2f ms, %.2fx %s\n", name, *s * 1e3, *s / *base, baseline);
    }
}

} // namespace velkobench
