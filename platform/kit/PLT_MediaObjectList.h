#pragma once
// An ordered list that owns its media objects (a browse result, parsed DIDL).
#include "platform/kit/PLT_MediaObject.h"

#include <memory>
#include <vector>

class PLT_MediaObjectList {
public:
    PLT_MediaObjectList() = default;
    PLT_MediaObjectList(const PLT_MediaObjectList&) = delete;
    PLT_MediaObjectList& operator=(const PLT_MediaObjectList&) = delete;
    PLT_MediaObjectList(PLT_MediaObjectList&&) = default;
    PLT_MediaObjectList& operator=(PLT_MediaObjectList&&) = default;

    void Add(std::unique_ptr<PLT_MediaObject> object) { m_Objects.push_back(std::move(object)); }
    void Append(PLT_MediaObjectList&& other)
    {
        for (auto& o : other.m_Objects) m_Objects.push_back(std::move(o));
        other.m_Objects.clear();
    }
    void Clear() { m_Objects.clear(); }

    size_t GetItemCount() const { return m_Objects.size(); }
    bool IsEmpty() const { return m_Objects.empty(); }
    PLT_MediaObject* GetItem(size_t index) const { return index < m_Objects.size() ? m_Objects[index].get() : nullptr; }
    // The first object whose id equals `id` without regard to case, or null.
    PLT_MediaObject* FindById(std::string_view id) const;

    auto begin() const { return m_Objects.begin(); }
    auto end() const { return m_Objects.end(); }

private:
    std::vector<std::unique_ptr<PLT_MediaObject>> m_Objects;
};
