#pragma once

#include "app/platform/NetworkPath.h"

namespace velko::test {

// A network path the test drives: report(false) is the machine going offline.
class NetworkPathDouble : public velko::NetworkPath
{
public:
    void report(bool usable) { emit pathChanged(usable); }
};

} // namespace velko::test
