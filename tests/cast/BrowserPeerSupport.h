#pragma once
// Pieces of the content directories the browser's peer tests host on this
// machine: a container object and a Browse answer.
#include <memory>
#include <string>

#include "platform/kit/PLT_Action.h"
#include "platform/kit/PLT_MediaContainer.h"

namespace browserpeer {

// A container; `children` -1 announces no child count.
inline std::unique_ptr<PLT_MediaObject> Container(const std::string& id, const std::string& parent,
                                                  const std::string& title, int children) {
    auto c = std::make_unique<PLT_MediaContainer>();
    c->m_ObjectID = id;
    c->m_ParentID = parent;
    c->m_Title = title;
    c->m_ChildrenCount = children;
    return c;
}

// The Browse answer of a DIDL-Lite text.
inline NPT_Result Answer(PLT_ActionReference& action, const std::string& didl, std::size_t returned,
                         std::size_t total) {
    action->SetArgumentValue("Result", didl.c_str());
    action->SetArgumentValue("NumberReturned", std::to_string(returned).c_str());
    action->SetArgumentValue("TotalMatches", std::to_string(total).c_str());
    return action->SetArgumentValue("UpdateID", "1");
}

} // namespace browserpeer
