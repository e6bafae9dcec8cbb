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
    // Every node of the tree, depth first, without recursion.
    std::vector<TreeItem> AllItems() const;

    Node top;  // the invisible top level
    int inserts = 0;
};

// A grid in memory: every row added, and a selected row the test sets.
class FakeItemGrid : public IItemGrid {
public:
    void RemoveAll() override {
        rows.clear();
        selected = -1;
        ++removeAllCalls;
    }
    void AddRow(GridRow row) override { rows.push_back(std::move(row)); }
    std::string CurrentRowText(int column) const override {
        if (selected < 0 || selected >= static_cast<int>(rows.size()) || column < 0 ||
            column >= GridRow::kColumns)
            return {};
        return rows[selected].texts[column];
    }

    std::vector<GridRow> rows;
    int selected = -1;  // index into rows; -1 for none
    int removeAllCalls = 0;
};

class FakePlanner : public IPlanner {
public:
    void RemoveAll() override { appointments.clear(); }
    void AddAppointment(PlannerAppointment appointment) override {
        appointments.push_back(std::move(appointment));
    }
    void SetDate(const platform::LocalDate& date) override { dates.push_back(date); }

    std::vector<PlannerAppointment> appointments;
    std::vector<platform::LocalDate> dates;  // every date set, in order
};

class FakePreviewView : public IPreviewView {
public:
    void SetDateText(const std::string& text) override { dateText = text; }
    void SetToText(const std::string& text) override { toText = text; }
    void SetAttachments(const std::vector<std::string>& names) override { attachments = names; }
    void SetDetailsText(const std::string& text) override {
        detailsText = text;
        ++detailsCalls;
    }

    std::string dateText, toText, detailsText;
    std::vector<std::string> attachments;
    int detailsCalls = 0;
};

// Records every call in order: "text:...", "file:PATH", "rtf:PATH",
// "failure:...".
class FakePreviewHost : public IPreviewHost {
public:
    void ShowText(const std::string& text) override { calls.push_back("text:" + text); }
    void ShowFile(const std::string& path) override { calls.push_back("file:" + path); }
    bool LoadRtfFile(const std::string& path) override {
        calls.push_back("rtf:" + path);
        return rtfLoads;
    }
    void ShowFailure(const std::string& text) override { calls.push_back("failure:" + text); }

    std::vector<std::string> calls;
    bool rtfLoads = true;  // what LoadRtfFile answers
};
