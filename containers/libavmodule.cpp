// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and loading the module of FFmpeg's functions, and the functions of trackextract.h and
// remux.h passed on to it.

#include "libavmodule.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <QByteArray>

#include <cstring>
#include <mutex>

#ifndef HALVORA_VERSION
#error "HALVORA_VERSION names the build the module must match"
#endif

namespace {

struct LoadedModule {
    const LibavFunctions* functions = nullptr;
    QString error;
};

// The module's place: the folder of the program's own file (with its links resolved), then
// HALVORA_LIBAV_DIR (../lib/halvora, in the build folder as where it is installed).
QByteArray modulePath()
{
    char exe[PATH_MAX];
    if (!::realpath("/proc/self/exe", exe)) return {};
    QByteArray folder(exe);
    folder.truncate(folder.lastIndexOf('/'));
    // A real path has no links to resolve: its ".." can be taken off by name.
    QByteArray relative(HALVORA_LIBAV_DIR);
    while (relative.startsWith("../") && !folder.isEmpty()) {
        folder.truncate(folder.lastIndexOf('/'));
        relative.remove(0, 3);
    }
    return folder + '/' + relative + "/" HALVORA_LIBAV_MODULE;
}

LoadedModule load()
{
    LoadedModule loaded;
    const QByteArray path = modulePath();
    if (path.isEmpty()) {
        loaded.error = QStringLiteral("the program's own folder is not known (/proc/self/exe: %1)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return loaded;
    }
    // Bound at once: a module that does not fit this program fails here, not halfway through a run.
    void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        loaded.error = QString::fromLocal8Bit(::dlerror());
        return loaded;
    }
    using Entry = const LibavFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, libavEntryName));
    const LibavFunctions* functions = entry ? entry() : nullptr;
    if (!functions || functions->size != sizeof(LibavFunctions) || !functions->version ||
        std::strcmp(functions->version, HALVORA_VERSION) != 0) {
        loaded.error = QStringLiteral("%1 belongs to another build of Halvora").arg(QString::fromLocal8Bit(path));
        // Kept loaded: it may have started threads or handlers of its libraries.
        return loaded;
    }
    loaded.functions = functions;
    return loaded;
}

const LoadedModule& loadedModule()
{
    static std::once_flag once;
    static LoadedModule loaded;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

}  // namespace

const LibavFunctions* libavFunctions()
{
    return loadedModule().functions;
}

QString libavMissing()
{
    return QStringLiteral("cannot open containers: Halvora's module for them (" HALVORA_LIBAV_MODULE
                          ", which reads them through FFmpeg's libraries) is missing or cannot be loaded (%1); "
                          "plain streams (AC3, E-AC3, DTS, MPEG audio, WAV, AAC in ADTS) are read without it")
        .arg(loadedModule().error);
}

ExtractedTrack extractTrack(const QString& path, const ContainerTrack& track, ByteSink& sink,
                            const std::atomic<bool>& abortFlag, const std::function<void(qint32)>& progress)
{
    if (const LibavFunctions* libav = libavFunctions())
        return libav->extractTrack(path, track, sink, abortFlag, progress);
    ExtractedTrack missing;
    missing.format = track.format;
    missing.error = libavMissing();
    return missing;
}

QString remuxRefusal(const QString& input, int trackIndex, const QString& output)
{
    if (const LibavFunctions* libav = libavFunctions()) return libav->remuxRefusal(input, trackIndex, output);
    return libavMissing();
}

RemuxResult remuxContainer(const QString& input, const std::vector<FixedTrack>& fixed, const QString& output,
                           const std::atomic<bool>& abortFlag, const std::function<void(qint32)>& progress)
{
    if (const LibavFunctions* libav = libavFunctions())
        return libav->remuxContainer(input, fixed, output, abortFlag, progress);
    RemuxResult missing;
    missing.error = libavMissing();
    return missing;
}
