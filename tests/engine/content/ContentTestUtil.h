// Small builders shared by the content tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/FS_Node.h"

namespace tvx::testing {

// Attaches a new node to `parent` (the test fails when the parent refuses it) and answers it.
inline FS_Node* adopt(FS_Node* parent, FS_Node* node) {
    EXPECT_EQ(parent->AddChild(node), 0) << node->GetTitle();
    return node;
}

// A file node without a source, with the sizes a test wants.
inline FS_Node* fileNode(const char* title, std::uint64_t data, std::uint64_t rsrc = 0,
                         FS_Node* parent = nullptr) {
    auto* n = new FS_Node(nullptr, title, nullptr, false);
    n->SetFolder(false);
    n->SetDataSize(data);
    n->SetRsrcSize(rsrc);
    if (parent && parent->AddChild(n) != 0) {
        delete n;
        return nullptr;
    }
    return n;
}

inline FS_Node* folderNode(const char* title, FS_Node* parent = nullptr) {
    auto* n = new FS_Node(nullptr, title, nullptr, false);
    if (parent && parent->AddChild(n) != 0) {
        delete n;
        return nullptr;
    }
    return n;
}

inline std::vector<std::string> childTitles(const FS_Node* n) {
    std::vector<std::string> out;
    for (const auto& [title, child] : n->GetChildren()) out.push_back(child->GetTitle());
    return out;
}

}  // namespace tvx::testing
