#pragma once

// The URID map a bare LV2 host hands its plug-ins: each URI gets the next number, the same one
// every time it is asked again.

#include <lv2/urid/urid.h>

#include <map>
#include <string>

namespace glimmerbox_lv2_test
{
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [entry, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return entry->second;
    }

    LV2_URID_Map feature{ this, [] (LV2_URID_Map_Handle self, const char* uri)
                          { return static_cast<UridMap*> (self)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
};
} // namespace glimmerbox_lv2_test
