#pragma once
// In-memory stand-ins for the user-interface ports: they record what the
// engine writes to them.

#include <memory>
#include <string>
#include <vector>

#include "engine/ports.h"

class FakeStatusText : public IStatusText {
public:
    void SetText(const std::string& text) override { texts.push_back(text); }
    // The text shown now: the last one set, empty when none was.
    std::string Text() const { return texts.empty() ? std::string() : texts.back(); }

    std::vector<std::string> texts;  // every text set, in order
};

class FakeProgressBar : public IProgressBar {
public:
    void SetPos(int position) override { positions.push_back(position); }

    std::vector<int> positions;  // every position set, in order
};

// A progress callback that counts its calls and asks to stop from call
// number stopOnCall on (1 for the first call; 0 never).
class FakeProgress {
public:
    explicit FakeProgress(int stopOnCall = 0) : stopOnCall(stopOnCall) {}

    static bool Callback(void* context);
    ProgressFn Fn() const { return &FakeProgress::Callback; }
    void* Context() { return this; }

    int stopOnCall;
    int calls = 0;
};

// A folder tree in memory that orders siblings as the real tree does.
class FakeFolderTree : public IFolderTree {
public:
    struct Node {
        std::string text;
        int image = 0;
        int selectedImage = 0;
        bool checked = false;
        bool expanded = false;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;

        Node() = default;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        // Frees the subtree without recursion: trees in tests can be deep.
        ~Node();
    };

    TreeItem InsertSorted(TreeItem parent, const std::string& text, int image,
                          int selectedImage) override;
    void SetCheck(TreeItem item, bool checked) override;
    void Expand(TreeItem item) override;
    TreeItem GetChild(TreeItem item) const override;
    TreeItem GetNextSibling(TreeItem item) const override;
    std::string GetItemText(TreeItem item) const override;
    void DeleteItem(TreeItem item) override;

    // The node behind an item; the top level for null.
    Node* NodeOf(TreeItem item);
    const Node* NodeOf(TreeItem item) const;
    static TreeItem ItemOf(Node* node) { return reinterpret_cast<TreeItem>(node); }

    // The subtree below item (the whole tree for null), one line per node:
    // two blanks per level, the text, the image in braces when the selected
    // image is the same (else both), and "[x]" for a checked node.
    std::string Dump(TreeItem item = nullptr) const;
    // The first node with this text, searched depth first; null when none.
    TreeItem Find(const std::string& text) const;

    Node top;  // the invisible top level
    int inserts = 0;
};
