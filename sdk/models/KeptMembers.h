#pragma once

// For the few records whose kept members are written over their own: the
// record's object as the table walk wrote it, then every kept member again,
// so that one named like a known member replaces that member's value.

#include "sdk/core/JSONValue.h"

namespace vrax {

inline JSONValue writeKeptMembersOver(const JSONValue &written, const JSONObject &kept)
{
    JSONObject out = written.asObject();
    for (const auto &entry : kept)
        out.insert(entry.key, entry.value);
    return JSONValue(std::move(out));
}

} // namespace vrax
