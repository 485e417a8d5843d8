#pragma once
// Child lists. Unkeyed children are matched by position. Where a child of
// either list has a key, children are matched by key (the unkeyed ones by
// their place among themselves) and only those outside the longest run that
// is already in order move. Framework-internal.
#include <vector>

#include "ui/host.h"
#include "ui/node.h"

namespace twk_ui::detail {

class Diff;
class Scope;

// Patches the children `old` into `nw` under the DOM parent `pdom`. Children
// added at the end go before `after`: a fragment's end marker, or kAppend.
void patch_children(Diff& diff, std::vector<Node>& old, std::vector<Node>& nw, NodeId pdom, NodeId after,
                    Scope* owner);

}  // namespace twk_ui::detail
