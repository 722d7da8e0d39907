#include "GUI/DataArea/DataCommands.h"

#include <QFileInfo>
#include <set>

#include "engine/content/ContentTree.h"
#include "platform/text/Text.h"

namespace tvx::gui::datacmd {

FS_Node* newFolder(DataLayoutModel& model, FS_Node* selected, const QString& title) {
    FS_Tree* tree = model.treeData();
    FS_Node* parent = !selected ? nullptr : IsFolderNode(selected) ? selected : GetParentNode(selected);
    model.beginTreeChange();
    const QByteArray base = title.toUtf8();
    FS_Node* node = initNode(nullptr, base.constData(), nullptr, false);
    Status s = AddTreeNode(tree, node, parent);
    for (int counter = 1; s == kFS_ErrTitleExists; ++counter) {
        termNode(node);
        node = initNode(nullptr, (base + QByteArray::number(counter)).constData(), nullptr, false);
        s = AddTreeNode(tree, node, parent);
    }
    if (s != kNoErr) {
        termNode(node);
        model.reload();
        return nullptr;
    }
    model.setupNodeInfo(node);
    SetIsExpandedNode(node, true);
    model.postNotification(kLayoutChangedNotification);
    model.reload();
    return node;
}

FS_Node* addItemFromPath(DataLayoutModel& model, const QString& path) {
    const QString clean = QFileInfo(path).absoluteFilePath();
    const QByteArray local = clean.toUtf8();
    const std::string title = text::titleFromFileName(QFileInfo(clean).fileName().toStdString());
    FS_Node* node =
        initNode(local.constData(), title.empty() ? local.constData() : title.c_str(), nullptr, false);
    if (!IsValid(node)) {
        termNode(node);
        return nullptr;
    }
    model.beginTreeChange();
    if (IsFolderNode(node)) {
        SetIsExpandedNode(node, true);
        model.recursiveAddNodeChildren(clean, node);
    }
    if (AddTreeNode(model.treeData(), node, nullptr) != kNoErr) {
        termNode(node);
        model.reload();
        return nullptr;
    }
    model.setupNodeInfo(node);
    model.postNotification(kLayoutChangedNotification);
    model.reload();
    return node;
}

bool removeNodes(DataLayoutModel& model, const std::vector<FS_Node*>& nodes) {
    FS_Tree* tree = model.treeData();
    std::set<FS_Node*> chosen(nodes.begin(), nodes.end());
    chosen.erase(GetRootTreeNode(tree));  // never removed, so it takes nothing with it
    std::vector<FS_Node*> doomed;
    for (FS_Node* n : chosen) {
        if (!n) continue;
        bool inside = false;
        for (FS_Node* up = GetParentNode(n); up && !inside; up = GetParentNode(up))
            inside = chosen.count(up) != 0;
        if (!inside) doomed.push_back(n);
    }
    if (doomed.empty()) return false;
    model.beginTreeChange();
    model.postNotification(kLayoutChangedNotification);
    for (FS_Node* n : doomed) releaseDataUserData(n);
    RemoveTreeNodes(tree, doomed, true);
    model.reload();
    return true;
}

DataTotals refreshTotals(FS_Tree* tree) {
    DataTotals t;
    if (!tree) return t;
    std::uint64_t data = 0, rsrc = 0;
    TreeInfo(tree, &t.folders, &t.files, &data, &rsrc, true);
    t.bytes = data + rsrc;
    return t;
}

bool importSession(DataLayoutModel& model, const TNC_ISO9660Session& session, bool toFolder) {
    if (toFolder) {
        int clash = 0;
        if (!model.importSessionAsFolder(session, &clash)) {
            model.reload();
            return false;
        }
    } else {
        FS_Tree* imported = nullptr;
        if (TNC_ISO9660SessionToFSTree(&session, &imported) != kNoErr || !imported) return false;
        FS_Node* importedRoot = GetRootTreeNode(imported);
        RemoveTreeNode(imported, importedRoot, false);
        termTree(imported);
        model.beginTreeChange();
        FS_Tree* tree = model.treeData();
        std::vector<FS_Node*> children;
        for (std::uint32_t i = 0; i < GetNumberOfChildren(importedRoot); ++i)
            children.push_back(GetChildNodeAtIndex(importedRoot, i));
        MergeChildNodes(tree, GetRootTreeNode(tree), importedRoot);
        for (FS_Node* child : children)
            if (GetParentNode(child) != importedRoot) model.setupNodeInfo(child);
        termNode(importedRoot);  // with the items that were not merged
    }
    model.postNotification(kFilesAddedNotification);
    model.postNotification(kLayoutChangedNotification);
    model.reload();
    return true;
}

void removeImports(DataLayoutModel& model) {
    model.beginTreeChange();
    RemoveISOImportItems(model.treeData());
    model.postNotification(kFilesAddedNotification);
    model.reload();
}

}  // namespace tvx::gui::datacmd
