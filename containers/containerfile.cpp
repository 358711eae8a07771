#include "containerfile.h"

const ContainerTrack* ContainerInfo::track(int index) const
{
    for (const ContainerTrack& t : tracks)
        if (t.index == index) return &t;
    return nullptr;
}

const ContainerTrack* ContainerInfo::firstFixable() const
{
    for (const ContainerTrack& t : tracks)
        if (t.kind == ContainerTrack::Kind::Audio && t.fixable()) return &t;
    return nullptr;
}

bool isContainerFile(const QString&)
{
    return false;
}

ContainerOpening openContainer(const QString&)
{
    return {std::nullopt, QStringLiteral("containers are not read yet")};
}
