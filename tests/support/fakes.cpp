/*
 * Stands in for a progress callback and a GUI folder tree in tests. The tree keeps nodes in a
 * hidden top node and hands out TreeItem handles, with a null handle meaning the top. Siblings are
 * kept sorted by TreeTextSortsBefore, and lookups, dumps and walks follow that order.
 */
#include "support/fakes.h"

#include <algorithm>

#include "engine/tree_compare.h"

// Counts every call. With stopOnCall set to 3, calls 1 and 2 return false and every call from the
// third on returns true; a stopOnCall of 0 or less never asks to stop.
bool FakeProgress::Callback(void* context) {
    auto* self = static_cast<FakeProgress*>(context);
    ++self->calls;
    return self->stopOnCall > 0 && self->calls >= self->stopOnCall;
}

// Tears the tree down with a worklist instead of recursion, so a very deep tree cannot overflow
// the stack. Each node's children are taken out before it is destroyed, so its own destructor
// finds nothing left.
FakeFolderTree::Node::~Node() {
    std::vector<std::unique_ptr<Node>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<Node> n = std::move(pending.back());
        pending.pop_back();
        for (auto& c : n->children) pending.push_back(std::move(c));
        n->children.clear();
    }
}

FakeFolderTree::Node* FakeFolderTree::NodeOf(TreeItem item) {
    return item ? reinterpret_cast<Node*>(item) : &top;
}

const FakeFolderTree::Node* FakeFolderTree::NodeOf(TreeItem item) const {
    return item ? reinterpret_cast<const Node*>(item) : &top;
}

TreeItem FakeFolderTree::InsertSorted(TreeItem parent, const std::string& text, int image,
                                      int selectedImage) {
    Node* p = NodeOf(parent);
    auto node = std::make_unique<Node>();
    node->text = text;
    node->image = image;
    node->selectedImage = selectedImage;
    node->parent = p;
    // Siblings stay sorted: the place is after every sibling the text does
    // not sort before, found by halving as the real tree does.
    const auto at = std::upper_bound(
        p->children.begin(), p->children.end(), text,
        [](const std::string& t, const auto& c) { return TreeTextSortsBefore(t, c->text); });
    Node* raw = node.get();
    p->children.insert(at, std::move(node));
    // Counts insertions so tests can check how many nodes were added.
    ++inserts;
    return ItemOf(raw);
}

void FakeFolderTree::SetCheck(TreeItem item, bool checked) { NodeOf(item)->checked = checked; }

void FakeFolderTree::Expand(TreeItem item) { NodeOf(item)->expanded = true; }

TreeItem FakeFolderTree::GetChild(TreeItem item) const {
    const Node* n = NodeOf(item);
    return n->children.empty() ? nullptr : ItemOf(n->children.front().get());
}

TreeItem FakeFolderTree::GetNextSibling(TreeItem item) const {
    // A null handle is the top node, which has no parent and so no siblings.
    if (!item) return nullptr;
    const Node* n = NodeOf(item);
    const auto& siblings = n->parent->children;
    // Found by halving on the sorted texts, then among the equal ones; a
    // tree whose order a caller broke is searched whole.
    const auto sortsBefore = [](const std::string& t, const auto& c) {
        return TreeTextSortsBefore(t, c->text);
    };
    auto it = std::upper_bound(siblings.begin(), siblings.end(), n->text, sortsBefore);
    // With siblings A, B, B', C and n = B, upper_bound lands on C. The loop then steps back past
    // B' because it has equal text, and stops once the element before is B, so B' is returned.
    while (it != siblings.begin() && (it - 1)->get() != n &&
           !TreeTextSortsBefore((it - 1)->get()->text, n->text))
        --it;
    if (it == siblings.begin() || (it - 1)->get() != n) {
        it = std::find_if(siblings.begin(), siblings.end(),
                          [&](const auto& c) { return c.get() == n; });
        if (it == siblings.end()) return nullptr;
        ++it;
    }
    return it == siblings.end() ? nullptr : ItemOf(it->get());
}

std::string FakeFolderTree::GetItemText(TreeItem item) const { return NodeOf(item)->text; }

void FakeFolderTree::DeleteItem(TreeItem item) {
    if (!item) return;
    Node* n = NodeOf(item);
    auto& siblings = n->parent->children;
    // Erasing the owning pointer destroys the node and its whole subtree, so every handle into
    // that subtree becomes invalid.
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [&](const auto& c) { return c.get() == n; }),
                   siblings.end());
}

namespace {

// Two spaces per level, then the text, the images and a check mark: "Inbox {3,4} [x]". The second
// image is shown only when it differs from the first, and the expanded state is not shown.
void DumpNode(const FakeFolderTree::Node& n, int depth, std::string& out) {
    out.append(2 * static_cast<size_t>(depth), ' ');
    out += n.text + " {" + std::to_string(n.image);
    if (n.selectedImage != n.image) out += "," + std::to_string(n.selectedImage);
    out += "}";
    if (n.checked) out += " [x]";
    out += "\n";
    for (const auto& c : n.children) DumpNode(*c, depth + 1, out);
}

const FakeFolderTree::Node* FindNode(const FakeFolderTree::Node& top, const std::string& text) {
    // Depth first, children in order, without recursion.
    std::vector<const FakeFolderTree::Node*> pending{&top};
    while (!pending.empty()) {
        const FakeFolderTree::Node* n = pending.back();
        pending.pop_back();
        if (n != &top && n->text == text) return n;
        // Children are pushed in reverse so the first child is popped first, which gives preorder.
        // The first match wins, and the top node itself is never matched.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            pending.push_back(it->get());
    }
    return nullptr;
}

}  // namespace

std::string FakeFolderTree::Dump(TreeItem item) const {
    std::string out;
    if (item) {
        DumpNode(*NodeOf(item), 0, out);
    } else {
        // A null item dumps every top-level item at depth 0, without a line for the hidden top.
        for (const auto& c : top.children) DumpNode(*c, 0, out);
    }
    return out;
}

TreeItem FakeFolderTree::Find(const std::string& text) const {
    return ItemOf(const_cast<Node*>(FindNode(top, text)));
}

std::vector<TreeItem> FakeFolderTree::AllItems() const {
    // Children are pushed in sibling order and popped from the back, so the last sibling is
    // visited first: with top children A and B, where A holds A1, the result is B, A, A1. The top
    // node itself is left out.
    std::vector<TreeItem> items, pending{nullptr};
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        if (item) items.push_back(item);
        for (TreeItem c = GetChild(item); c; c = GetNextSibling(c)) pending.push_back(c);
    }
    return items;
}
