// A data layout window for the burning tests, until the real data window exists: it does what the
// data window does when Burn is pressed (its content check, its medium checks, the speed set, the
// key equivalents, the file check) and when the burn starts (the data window's setters in its
// order), over a content tree built from a folder. One edit command of its own shows the layout
// in use.
#pragma once

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "engine/burn/DiscAnswers.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/content/ContentTree.h"

namespace tvx::test {

class TestDataWinCtlr : public tvx::gui::BaseLayoutWinCtlr {
  public:
    explicit TestDataWinCtlr(FS_Tree* tree) : tree_(tree) {
        currentLayoutType = tvx::gui::kLayoutTypeData;
        formatType = 2;
    }
    ~TestDataWinCtlr() override { termTree(tree_); }

    FS_Tree* DLgetDataTreeRef() override { return tree_; }

    QWidget* makeLayoutArea(QWidget* parent) override {
        auto* area = new QWidget(parent);
        area->setObjectName(QStringLiteral("layoutContentArea"));
        auto* v = new QVBoxLayout(area);
        removeFirstItemButton = new QPushButton(QStringLiteral("Remove First Item"), area);
        removeFirstItemButton->setObjectName(QStringLiteral("removeFirstItemButton"));
        v->addWidget(removeFirstItemButton);
        v->addStretch();
        QObject::connect(removeFirstItemButton, &QPushButton::clicked, this, [this] { removeFirstItem(); });
        return area;
    }

    // The test layout's edit command: takes the first item of the root out of the tree.
    void removeFirstItem() {
        if (layoutInUse()) return;
        FS_ContentGuard hold(&contentLock());
        if (FS_Node* first = GetChildNodeAtIndex(GetRootTreeNode(tree_), 0))
            RemoveTreeNode(tree_, first, true);
    }
    void layoutInUseChanged(bool inUse) override {
        if (removeFirstItemButton) removeFirstItemButton->setEnabled(!inUse);
    }

    bool BSburnDisc(QObject* sender) override {
        if (!BaseLayoutWinCtlr::BSburnDisc(sender)) return false;
        std::uint32_t items = 0;
        {
            FS_ContentGuard hold(&contentLock());
            items = NumNodes(tree_);
        }
        if (items == 0) {
            refuseBurn("No Data Selected", "Select Data");
            return false;
        }
        return beginDataAttempt(sender);
    }

    void BSToggleSmartSwitch(QObject* sender) override {
        if (BSsmartSwitch->isChecked()) {
            BSsaoSwitch->setChecked(false);
            useSAO = false;
        }
        BaseLayoutWinCtlr::BSToggleSmartSwitch(sender);
    }

    void BSstartDiscBurn(QObject* sender) override {
        const BurnAttemptPtr a = currentAttempt();
        if (!a) return;
        if (sender && sender != this && !a->destination().isImageWriter())
            closeDiscMethod = sender->property("tag").toInt() == 1 ? 1 : 2;
        if (!validateBurningOptions()) return;
        const std::uint32_t ref = createBurnProcess(kBP_KindData);
        if (ref == 0) return;
        const BurnSettingsSnapshot& s = a->settings();
        setBurnDestination(ref);
        BP_SetDataTree(ref, tree_);
        BP_SetSimulate(ref, simulateWrite);
        setBurnRoute(ref);
        BP_SetWriteSpeed(ref, burningSpeed & 0xFFFF);
        BP_SetDataDiscFormat(ref, s.formatType & 0xFFFF);
        BP_SetExpectCacheSize(ref, cacheMultiplier * burningSpeed);
        BP_SetThreadCreatorCallback(ref, TC_ThreadCreateCB);
        BP_SetISO9660_XA(ref, s.useCDXAFormat);
        BP_SetISO9660_AppendAppleExt(ref, s.useAppleExt);
        BP_SetSAO(ref, useSAO);
        BP_SetBurnProof(ref, bufferUnderRunOn);
        BaseLayoutWinCtlr::BSstartDiscBurn(this);
        startBurnProcess();
    }

    QPushButton* removeFirstItemButton = nullptr;

  private:
    FS_Tree* tree_;
};

}  // namespace tvx::test
